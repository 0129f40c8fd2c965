/*
 * Tests the 3D tetrahedral solid: creation through the mesh and builder factories and how it
 * fails, cloning and copying, rollback by restore from a snapshot, move semantics, enabling the
 * edge and facet tables concurrently and keeping them through deletions, and an undo log checked
 * against restore. Test-only subclasses with their own implementation names are registered once in
 * the factories to reach derived and failing creation paths. Helpers compare two solids element by
 * element and apply random edits, so two solids driven by generators with the same seed receive
 * the same edit sequence.
 */
#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/sparse_attribute.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/openorvane_tetrahedral_solid.hpp>

#include <tests/support/solid_checks.hpp>
#include <tests/support/solid_fixtures.hpp>

namespace
{
    using namespace orvane;
    using orvane::test::is_valid_tetrahedral_solid;

    /// A solid that only renames the core implementation, as a derived
    /// library may do.
    class RenamedSolid : public OpenOrvaneTetrahedralSolid< 3 >
    {
    public:
        ~RenamedSolid() override = default;

        // Only the implementation name differs from the core solid; register_test_solids maps this
        // name to a mesh creator, to the tetrahedral solid type and to the core builder, so
        // native_extension and type_name stay inherited.
        MeshImpl impl_name() const override
        {
            return MeshImpl{ "TestRenamedSolid" };
        }
    };

    /// A solid whose implementation has no builder.
    class UnbuildableSolid : public OpenOrvaneTetrahedralSolid< 3 >
    {
    public:
        // No builder creator is registered under this name, so every builder creation for it fails
        // with the factory's missing-key message.
        MeshImpl impl_name() const override
        {
            return MeshImpl{ "TestUnbuildableSolid" };
        }
    };

    /// A solid whose implementation's builder is not a solid builder.
    class WronglyBuiltSolid : public OpenOrvaneTetrahedralSolid< 3 >
    {
    public:
        // register_test_solids registers NotASolidBuilder under this name, so a builder object is
        // made, but it is not a tetrahedral solid builder and the typed creation throws naming
        // this key.
        MeshImpl impl_name() const override
        {
            return MeshImpl{ "TestWronglyBuiltSolid" };
        }
    };

    // Registered as the builder of the wrongly built solid; it only constructs the vertex set
    // builder part.
    class NotASolidBuilder : public VertexSetBuilder
    {
    public:
        explicit NotASolidBuilder( VertexSet& mesh ) : VertexSetBuilder( mesh ) {}
    };

    /// A mesh that is not a solid.
    class BareVertexSet : public VertexSet
    {
    public:
        // A tetrahedral solid builder is registered under this implementation name, which is how
        // creating a builder for this plain vertex set reaches the bad cast.
        MeshImpl impl_name() const override
        {
            return MeshImpl{ "TestBareVertexSet" };
        }
        MeshType type_name() const override
        {
            return MeshType{ "TestBareVertexSet" };
        }
        std::string_view native_extension() const override
        {
            return "bare";
        }
    };

    // Can be called from every test: the lambda initializes a function-local static, so the
    // factory registrations run only on the first call, while initialize_solid_meshes runs on each
    // call.
    void register_test_solids()
    {
        orvane::test::initialize_solid_meshes();
        static const bool registered = [] {
            const MeshImpl renamed{ "TestRenamedSolid" };
            MeshFactory::register_creator< RenamedSolid >( renamed );
            // Adds the renamed implementation as another implementation of the tetrahedral solid
            // type; CreationThroughTheFactories then expects default_impl still to return the core
            // one.
            MeshFactory::register_type(
                TetrahedralSolid< 3 >::type_name_static(), renamed );
            MeshBuilderFactory::register_creator<
                OpenOrvaneTetrahedralSolidBuilder< 3 > >( renamed );
            MeshBuilderFactory::register_creator< NotASolidBuilder >(
                MeshImpl{ "TestWronglyBuiltSolid" } );
            MeshBuilderFactory::register_creator<
                OpenOrvaneTetrahedralSolidBuilder< 3 > >(
                MeshImpl{ "TestBareVertexSet" } );
            // The value itself is unused; the cast below keeps it from being flagged.
            return true;
        }();
        (void) registered;
    }

    // Runs call and returns the message of the OpenOrvaneException it throws, or "no exception" if
    // it returns normally; exceptions of any other type pass through to the test.
    std::string failure_message( const std::function< void() >& call )
    {
        try
        {
            call();
        }
        catch( const OpenOrvaneException& exception )
        {
            return exception.what();
        }
        return "no exception";
    }
} // namespace

// The generic SolidMesh and SolidMeshBuilder creators must give the core tetrahedral solid and its
// builder, and a solid can also be created under the registered renamed implementation.
TEST( SolidMesh, CreationThroughTheFactories )
{
    register_test_solids();
    // No implementation is named, so creation goes through the type's default implementation.
    const auto solid = SolidMesh< 3 >::create();
    EXPECT_EQ( solid->impl_name(), OpenOrvaneTetrahedralSolid< 3 >::impl_name_static() );
    EXPECT_NE( dynamic_cast< TetrahedralSolid< 3 >* >( solid.get() ), nullptr );
    const auto builder = SolidMeshBuilder< 3 >::create( *solid );
    EXPECT_NE( dynamic_cast< TetrahedralSolidBuilder< 3 >* >( builder.get() ),
        nullptr );
    // The default implementation of the type stays the core one.
    EXPECT_EQ( MeshFactory::default_impl( TetrahedralSolid< 3 >::type_name_static() ),
        OpenOrvaneTetrahedralSolid< 3 >::impl_name_static() );

    const auto renamed = TetrahedralSolid< 3 >::create( MeshImpl{ "TestRenamedSolid" } );
    EXPECT_NE( dynamic_cast< RenamedSolid* >( renamed.get() ), nullptr );
    // Only impl_name is overridden, so the renamed solid keeps the core native extension and type
    // name.
    EXPECT_EQ( renamed->native_extension(), "oo_tso3d" );
    EXPECT_EQ( renamed->type_name(), TetrahedralSolid< 3 >::type_name_static() );
}

TEST( SolidMesh, BuilderCreationFailures )
{
    register_test_solids();
    // Constructed directly, not through the mesh factory, so only the builder lookup by its
    // implementation name can fail.
    UnbuildableSolid unbuildable;
    EXPECT_EQ( failure_message( [&] {
        TetrahedralSolidBuilder< 3 >::create( unbuildable );
    } ),
        "[Factory::create] Factory does not contain the requested key" );
    // The generic solid builder creation reaches the same missing key and fails with the same
    // message.
    EXPECT_EQ(
        failure_message( [&] { SolidMeshBuilder< 3 >::create( unbuildable ); } ),
        "[Factory::create] Factory does not contain the requested key" );

    WronglyBuiltSolid wrongly_built;
    // A builder is registered under this name but is a NotASolidBuilder, so the message names the
    // key instead of reporting a missing one.
    EXPECT_EQ( failure_message( [&] {
        TetrahedralSolidBuilder< 3 >::create( wrongly_built );
    } ),
        "Cannot create mesh builder with key: TestWronglyBuiltSolid" );

    // A mesh that is not a solid: viewing it as one, or making a solid
    // builder for it, is a bad cast.
    BareVertexSet bare;
    VertexSet& as_vertex_set = bare;
    // A dynamic_cast to a reference throws std::bad_cast on failure instead of returning null,
    // which is what EXPECT_THROW catches here.
    EXPECT_THROW( (void) dynamic_cast< TetrahedralSolid< 3 >& >( as_vertex_set ),
        std::bad_cast );
    // The builder registered for this implementation name is a tetrahedral solid builder, so
    // creating it for a mesh that is no solid is expected to throw std::bad_cast.
    EXPECT_THROW( VertexSetBuilder::create( bare ), std::bad_cast );

    EXPECT_EQ( failure_message( [] {
        // A name never registered gives the mesh factory's missing-key message, as for the builder
        // factory.
        TetrahedralSolid< 3 >::create( MeshImpl{ "TestNoSuchSolid" } );
    } ),
        "[Factory::create] Factory does not contain the requested key" );
}

namespace
{
    /// Expects the same points, tetrahedra, adjacencies and vertex
    /// associations, index by index.
    void expect_same_geometry_and_topology(
    const TetrahedralSolid< 3 >& solid, const TetrahedralSolid< 3 >& expected )
{
    // ASSERT returns only from this helper, not from the calling test; it stops the comparison
    // before the loops index past the smaller solid.
    ASSERT_EQ( solid.nb_vertices(), expected.nb_vertices() );
    ASSERT_EQ( solid.nb_polyhedra(), expected.nb_polyhedra() );
    for( index_t v = 0; v < expected.nb_vertices(); v++ )
    {
        EXPECT_EQ( solid.point( v ), expected.point( v ) );
        // Associations must match index by index, not merely be valid: each vertex must point to
        // the same tetrahedron in both solids.
        EXPECT_EQ( solid.polyhedron_around_vertex( v ),
            expected.polyhedron_around_vertex( v ) );
    }
    for( index_t t = 0; t < expected.nb_polyhedra(); t++ )
    {
        EXPECT_EQ( solid.polyhedron_vertices( t ), expected.polyhedron_vertices( t ) );
        // Four facets per tetrahedron; each facet's neighbour, or its absence, must be the same in
        // both solids.
        for( local_index_t f = 0; f < 4; f++ )
        {
            EXPECT_EQ( solid.polyhedron_adjacent( { t, f } ),
                expected.polyhedron_adjacent( { t, f } ) );
        }
    }
}

/// Gives the solid's tetrahedron 3 the "region" 7 and its facet 5 the
/// "facet_flag" true (edges and facets enabled), and returns both
/// attributes.
std::pair< std::shared_ptr< VariableAttribute< index_t > >,
    std::shared_ptr< VariableAttribute< bool > > >
    mark_tetrahedron_and_facet( TetrahedralSolid< 3 >& solid )
{
    // Every other tetrahedron holds the default 0, so only tetrahedron 3 differs.
    auto region = solid.polyhedron_attribute_manager()
                      .find_or_create_attribute< VariableAttribute, index_t >(
                          "region", 0 );
    region->set_value( 3, 7 );
    // Facet index 5 requires the facet table to hold at least six facets when this runs.
    auto facet_flag = solid.facets()
                          .facet_attribute_manager()
                          .find_or_create_attribute< VariableAttribute, bool >(
                              "facet_flag", false );
    facet_flag->set_value( 5, true );
    return { region, facet_flag };
}
} // namespace

TEST( SolidMesh, CloneCarriesEverythingAndTakesAnotherId )
{
    // Name, both tables and attributes on all four element sets are set before cloning, so the
    // clone's copy of each can be checked.
    const auto solid = orvane::test::cube_of_five_tetrahedra();
    auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
    builder->set_name( "cube" );
    solid->enable_edges();
    solid->enable_facets();
    const auto [region, facet_flag] = mark_tetrahedron_and_facet( *solid );
    auto weight = solid->vertex_attribute_manager()
                      .find_or_create_attribute< VariableAttribute, double >(
                          "weight", 0. );
    weight->set_value( 6, 2.5 );
    auto edge_flag = solid->edges()
                         .edge_attribute_manager()
                         .find_or_create_attribute< VariableAttribute, bool >(
                             "edge_flag", false );
    edge_flag->set_value( 4, true );

    const auto clone = solid->clone();
    // The clone keeps the original's id; only set_id on the clone's builder gives it another one
    // below.
    EXPECT_EQ( clone->id(), solid->id() );
    EXPECT_EQ( clone->name(), "cube" );
    EXPECT_EQ( clone->impl_name(), solid->impl_name() );
    expect_same_geometry_and_topology( *clone, *solid );
    ASSERT_TRUE( clone->are_edges_enabled() );
    ASSERT_TRUE( clone->are_facets_enabled() );
    EXPECT_EQ( clone->edges().nb_edges(), solid->edges().nb_edges() );
    EXPECT_EQ( clone->facets().nb_facets(), solid->facets().nb_facets() );
    EXPECT_EQ(
        clone->polyhedron_attribute_manager().find_attribute< index_t >( "region" )->value( 3 ),
        7 );
    EXPECT_EQ(
        clone->vertex_attribute_manager().find_attribute< double >( "weight" )->value( 6 ),
        2.5 );
    EXPECT_TRUE( clone->edges()
                     .edge_attribute_manager()
                     .find_attribute< bool >( "edge_flag" )
                     ->value( 4 ) );
    EXPECT_TRUE( clone->facets()
                     .facet_attribute_manager()
                     .find_attribute< bool >( "facet_flag" )
                     ->value( 5 ) );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *clone ) );

    // The copies are independent of the original.
    region->set_value( 3, 8 );
    EXPECT_EQ(
        clone->polyhedron_attribute_manager().find_attribute< index_t >( "region" )->value( 3 ),
        7 );
    auto clone_builder = TetrahedralSolidBuilder< 3 >::create( *clone );
    // Default-constructed uuid; the test expects it to differ from the original's id.
    const uuid other_id;
    clone_builder->set_id( other_id );
    EXPECT_EQ( clone->id(), other_id );
    EXPECT_NE( solid->id(), other_id );
    // Adding a tetrahedron to the clone must leave the original at its five.
    clone_builder->create_tetrahedron( { 0, 3, 5, 6 } );
    EXPECT_EQ( solid->nb_polyhedra(), 5 );

    // A derived implementation clones into its own class.
    register_test_solids();
    // The renamed implementation is registered just before use, since this test may run before the
    // factory tests.
    auto renamed =
        TetrahedralSolid< 3 >::create( MeshImpl{ "TestRenamedSolid" } );
    // copy fills the renamed solid from the core one; cloning it must then give a RenamedSolid,
    // not the core class.
    TetrahedralSolidBuilder< 3 >::create( *renamed )->copy( *solid );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *renamed ) );
    const auto renamed_clone = renamed->clone();
    EXPECT_NE( dynamic_cast< RenamedSolid* >( renamed_clone.get() ), nullptr );
    EXPECT_EQ( renamed_clone->nb_polyhedra(), 5 );

    // Copying into a solid that is not empty replaces its contents.
    auto fan = orvane::test::tetrahedra_fan_around_edge( 7, true );
    // Edges are enabled on the target before the copy, so the edge count checked below must come
    // from the source.
    fan->enable_edges();
    TetrahedralSolidBuilder< 3 >::create( *fan )->copy( *solid );
    // copy also takes the source's id, as clone does.
    EXPECT_EQ( fan->id(), solid->id() );
    EXPECT_EQ( fan->nb_vertices(), solid->nb_vertices() );
    EXPECT_EQ( fan->nb_polyhedra(), solid->nb_polyhedra() );
    EXPECT_EQ( fan->edges().nb_edges(), solid->edges().nb_edges() );
    // The polyhedron attribute storage is resized to the source's 5 tetrahedra instead of keeping
    // the fan's count.
    EXPECT_EQ( fan->polyhedron_attribute_manager().nb_elements(), 5 );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *fan ) );
    const auto plain = orvane::test::single_tetrahedron();
    // The single tetrahedron has no tables, and the target's enabled tables are dropped: copy
    // follows the source's table state.
    TetrahedralSolidBuilder< 3 >::create( *fan )->copy( *plain );
    EXPECT_FALSE( fan->are_edges_enabled() );
    EXPECT_FALSE( fan->are_facets_enabled() );
    EXPECT_EQ( fan->nb_vertices(), 4 );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *fan ) );
}

TEST( SolidMesh, RestoreRollsBackInPlace )
{
    const auto solid = orvane::test::cube_of_five_tetrahedra();
    solid->enable_edges();
    solid->enable_facets();
    const auto [region, facet_flag] = mark_tetrahedron_and_facet( *solid );
    // References taken before the edits; after restore they must still point to the same objects,
    // so restore updates the tables in place instead of replacing them.
    const auto& facets = solid->facets();
    const auto& edges = solid->edges();
    // before is a clone kept only for comparison; snapshot is a separate concrete solid filled by
    // copy, which restore reads from.
    const auto before = solid->clone();
    OpenOrvaneTetrahedralSolid< 3 > snapshot;
    OpenOrvaneTetrahedralSolidBuilder< 3 >{ snapshot }.copy( *solid );

    // Edits of every kind: a new vertex and tetrahedron (with new facets
    // and edges), a changed adjacency and association, changed values.
    auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
    const auto apex = builder->create_point( Point< 3 >{ { 2, 2, 2 } } );
    const auto vertices = solid->polyhedron_vertices( 0 );
    // Built on three vertices of tetrahedron 0 plus the new apex, so it brings new edges and
    // facets that restore must remove.
    const auto added = builder->create_tetrahedron(
        { vertices[0], vertices[1], vertices[2], apex } );
    // Facet 3 of tetrahedron 0 now points to the new tetrahedron, an adjacency change restore must
    // undo.
    builder->set_polyhedron_adjacent( { 0, 3 }, added );
    builder->associate_polyhedron_vertex_to_vertex( { added, 0 }, vertices[0] );
    region->set_value( 3, 9 );
    region->set_value( added, 4 );
    facet_flag->set_value( 5, false );
    // Confirms the edits really added facets, so the equal counts after restore show a real
    // rollback.
    ASSERT_GT( solid->facets().nb_facets(), before->facets().nb_facets() );

    builder->restore( snapshot );
    EXPECT_EQ( &solid->facets(), &facets );
    EXPECT_EQ( &solid->edges(), &edges );
    expect_same_geometry_and_topology( *solid, *before );
    EXPECT_EQ( edges.nb_edges(), before->edges().nb_edges() );
    ASSERT_EQ( facets.nb_facets(), before->facets().nb_facets() );
    // Each facet's vertex lookup must map back to its own index, so the lookup matches the
    // restored facet list.
    for( index_t facet = 0; facet < facets.nb_facets(); facet++ )
    {
        EXPECT_EQ( facets.facet_from_vertices( facets.facet_vertices( facet ) ), facet );
    }
    // The facet of the removed tetrahedron must be gone from the lookup; an empty optional
    // converts to false.
    EXPECT_FALSE( facets.facet_from_vertices( { vertices[0], vertices[1], apex } ) );
    // The attributes are the same objects, holding the old values.
    EXPECT_EQ( solid->polyhedron_attribute_manager().find_attribute_base( "region" ),
        region );
    EXPECT_EQ( region->value( 3 ), 7 );
    // The attribute is shrunk back to the restored number of tetrahedra, dropping the value set on
    // the added one.
    EXPECT_EQ( region->size(), before->nb_polyhedra() );
    EXPECT_EQ(
        facets.facet_attribute_manager().find_attribute_base( "facet_flag" ), facet_flag );
    EXPECT_TRUE( facet_flag->value( 5 ) );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *solid ) );

    // A snapshot of another solid's shape is refused.
    const auto plain = orvane::test::single_tetrahedron();
    EXPECT_THROW( builder->restore( *plain ), OpenOrvaneException );
}

TEST( SolidMesh, MovedFromSolidIsValidAndEmpty )
{
    orvane::test::initialize_solid_meshes();
    auto source = orvane::test::cube_of_six_tetrahedra();
    // Move assignment is defined on the concrete class, so the base object is cast to it; the
    // reference cast throws std::bad_cast if the fixture gave another implementation.
    auto& moved_from = dynamic_cast< OpenOrvaneTetrahedralSolid< 3 >& >( *source );
    moved_from.enable_facets();
    OpenOrvaneTetrahedralSolid< 3 > target;
    // Afterwards the target holds 6 tetrahedra, 8 vertices and enabled facets, while the source
    // must be empty, with no tables and no polyhedron attribute elements, and still buildable.
    target = std::move( moved_from );
    EXPECT_EQ( target.nb_polyhedra(), 6 );
    EXPECT_EQ( target.nb_vertices(), 8 );
    EXPECT_TRUE( target.are_facets_enabled() );
    EXPECT_TRUE( is_valid_tetrahedral_solid( target ) );

    EXPECT_EQ( moved_from.nb_polyhedra(), 0 );
    EXPECT_EQ( moved_from.nb_vertices(), 0 );
    EXPECT_FALSE( moved_from.are_facets_enabled() );
    EXPECT_EQ( moved_from.polyhedron_attribute_manager().nb_elements(), 0 );
    // It can be built again.
    auto builder = TetrahedralSolidBuilder< 3 >::create( moved_from );
    for( index_t v = 0; v < 4; v++ )
    {
        // v == 3 takes cube point 4, so the new tetrahedron uses points 0, 1, 2 and 4 of the cube.
        builder->create_point( target.point( v == 3 ? 4 : v ) );
    }
    builder->create_tetrahedron( { 0, 1, 2, 3 } );
    EXPECT_TRUE( is_valid_tetrahedral_solid( moved_from ) );

    // Move construction must leave its source empty just as move assignment does.
    OpenOrvaneTetrahedralSolid< 3 > constructed{ std::move( target ) };
    EXPECT_EQ( constructed.nb_polyhedra(), 6 );
    EXPECT_EQ( target.nb_polyhedra(), 0 );
}

TEST( SolidMesh, TablesEnabledConcurrentlyAndKeptThroughEdits )
{
    const auto grid = orvane::test::grid_tetrahedral_solid( 4, 3, 3 );
    // Facets are enabled on another thread while this thread enables edges; both tables must be
    // complete after the join.
    std::thread facets_thread{ [&grid] { grid->enable_facets(); } };
    grid->enable_edges();
    facets_thread.join();
    ASSERT_TRUE( grid->are_edges_enabled() );
    ASSERT_TRUE( grid->are_facets_enabled() );
    // Kuhn grid: edges along the axes, the face diagonals and the cell
    // diagonals; facets inside the cells and on the cell faces.
    const index_t nx = 4, ny = 3, nz = 3;
    const index_t nb_cells = nx * ny * nz;
    // For the 4 x 3 x 3 grid: 4*4*4 + 5*3*4 + 5*4*3 = 64 + 60 + 60 = 184 axis edges.
    const index_t axis_edges = nx * ( ny + 1 ) * ( nz + 1 )
                               + ( nx + 1 ) * ny * ( nz + 1 )
                               + ( nx + 1 ) * ( ny + 1 ) * nz;
    // 5*3*3 + 4*4*3 + 4*3*4 = 45 + 48 + 48 = 141 cell faces, shared faces counted once.
    const index_t faces = ( nx + 1 ) * ny * nz + nx * ( ny + 1 ) * nz
                          + nx * ny * ( nz + 1 );
    // One diagonal per cell face and one main diagonal per cell: 184 + 141 + 36 = 361 edges.
    EXPECT_EQ( grid->edges().nb_edges(), axis_edges + faces + nb_cells );
    // Two triangles per cell face and six inner facets per cell: 2 * 141 + 6 * 36 = 282 + 216 =
    // 498 facets.
    EXPECT_EQ( grid->facets().nb_facets(), 2 * faces + 6 * nb_cells );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *grid ) );

    auto builder = TetrahedralSolidBuilder< 3 >::create( *grid );
    auto edge_values = grid->edges()
                           .edge_attribute_manager()
                           .find_or_create_attribute< VariableAttribute, index_t >(
                               "edge_value", NO_ID );
    const auto nb_edges = grid->edges().nb_edges();
    for( index_t e = 0; e < nb_edges; e++ )
    {
        edge_values->set_value( e, e );
    }
    // Delete the tetrahedra of the first cell, then the vertex (0, 0, 0)
    // left isolated: the tables keep every entry until asked.
    std::vector< bool > first_cell( grid->nb_polyhedra(), false );
    std::fill( first_cell.begin(), first_cell.begin() + 6, true );
    builder->delete_polyhedra( first_cell );
    // Deleting polyhedra removes no edge by itself; the count stays at its value before deletion.
    EXPECT_EQ( grid->edges().nb_edges(), nb_edges );
    const auto old2new = builder->delete_isolated_vertices();
    // Vertex 0 was used only by the deleted cell, so it is removed and maps to NO_ID.
    ASSERT_EQ( old2new[0], NO_ID );
    EXPECT_EQ( grid->edges().nb_edges(), nb_edges );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *grid ) );
    // Edges survive with their values under their renumbered vertices.
    const auto edge = grid->edges().edge_from_vertices( { old2new[1], old2new[2] } );
    ASSERT_TRUE( edge );
    EXPECT_EQ( edge_values->value( edge.value() ), edge.value() );
    // The orphan edges of the deleted vertex go with delete_isolated_edges,
    // as do the edges that no tetrahedron uses any more.
    const auto edges_old2new = builder->edges_builder().delete_isolated_edges();
    // The mapping has one entry per edge before deletion, NO_ID marking the removed ones.
    ASSERT_EQ( edges_old2new.size(), nb_edges );
    index_t nb_removed{ 0 };
    for( index_t e = 0; e < nb_edges; e++ )
    {
        if( edges_old2new[e] == NO_ID )
        {
            nb_removed++;
        }
        else
        {
            // A kept edge's value follows it to its new index, so attribute values move along with
            // the renumbering.
            EXPECT_EQ( edge_values->value( edges_old2new[e] ), e );
        }
    }
    // The corner cell had 19 edges; the three at (0,0,0) along the axes,
    // its three face diagonals through (0,0,0) and its main diagonal are
    // used by no other cell.
    EXPECT_EQ( nb_removed, 7 );
    const auto nb_facets = grid->facets().nb_facets();
    const auto facets_old2new = builder->facets_builder().delete_isolated_facets();
    ASSERT_EQ( facets_old2new.size(), nb_facets );
    // 6 facets inside the cell and 6 on its three faces at (0,0,0).
    EXPECT_EQ( grid->facets().nb_facets(), nb_facets - 12 );
    EXPECT_TRUE( is_valid_tetrahedral_solid( *grid ) );
}

TEST( SolidMesh, RandomDeletionsKeepTheSolidValid )
{
    const auto grid = orvane::test::grid_tetrahedral_solid( 4, 4, 3 );
    grid->enable_edges();
    grid->enable_facets();
    auto builder = TetrahedralSolidBuilder< 3 >::create( *grid );
    // Each tetrahedron records its starting index, so the final loop can check that survivors keep
    // their relative order.
    auto original = grid->polyhedron_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, index_t >(
                            "original", NO_ID );
    for( index_t t = 0; t < grid->nb_polyhedra(); t++ )
    {
        original->set_value( t, t );
    }
    const unsigned seed = 20261210;
    // A fixed seed repeats the deletion pattern on a given standard library; the seed is printed
    // with each failure.
    std::srand( seed );
    for( index_t round = 0; round < 5; round++ )
    {
        std::vector< bool > flags( grid->nb_polyhedra() );
        for( index_t t = 0; t < flags.size(); t++ )
        {
            // About one tetrahedron in five is flagged each round.
            flags[t] = std::rand() % 5 == 0;
        }
        // kept lists the surviving tetrahedra in their old order, so kept[i] is what new index i
        // must hold if deletion compacts without reordering.
        std::vector< PolyhedronVertices > kept;
        for( index_t t = 0; t < flags.size(); t++ )
        {
            if( !flags[t] )
            {
                kept.push_back( grid->polyhedron_vertices( t ) );
            }
        }
        const auto old2new = builder->delete_polyhedra( flags );
        for( index_t t = 0; t < old2new.size(); t++ )
        {
            if( old2new[t] != NO_ID )
            {
                EXPECT_EQ( grid->polyhedron_vertices( old2new[t] ),
                    kept[old2new[t]] );
            }
        }
        // Vertices, edges and facets left without a tetrahedron are removed in turn, so every
        // table ends consistent with the remaining tetrahedra.
        builder->delete_isolated_vertices();
        builder->edges_builder().delete_isolated_edges();
        builder->facets_builder().delete_isolated_facets();
        // After deletions the stars may split, so fans are not compared.
        orvane::test::SolidCheckOptions options;
        options.check_vertex_fans = false;
        EXPECT_TRUE( is_valid_tetrahedral_solid( *grid, options ) )
            << "seed " << seed << " round " << round;
        // Recomputing adjacencies from the vertices must also give a valid solid, so validity is
        // checked before and after.
        builder->compute_polyhedron_adjacencies();
        EXPECT_TRUE( is_valid_tetrahedral_solid( *grid, options ) )
            << "seed " << seed << " round " << round;
    }
    // Strictly increasing original indices show that all five rounds kept the surviving tetrahedra
    // in order.
    for( index_t t = 1; t < grid->nb_polyhedra(); t++ )
    {
        EXPECT_LT( original->value( t - 1 ), original->value( t ) );
    }
}

namespace
{
    /// Every attribute of the manager, by name, with the same values for
    /// each element (scalar attributes) or the same lists ("records").
    void expect_same_attributes( const AttributeManager& manager,
        const AttributeManager& expected,
        std::string_view where )
    {
        // ASSERT returns only from this helper; it stops before the loops look up an attribute
        // missing from one manager.
        ASSERT_EQ( manager.nb_elements(), expected.nb_elements() ) << where;
        ASSERT_EQ( manager.attribute_names(), expected.attribute_names() ) << where;
        for( const auto name : expected.attribute_names() )
        {
            const auto attribute = manager.find_attribute_base( name );
            const auto reference = expected.find_attribute_base( name );
            for( index_t element = 0; element < expected.nb_elements(); element++ )
            {
                // The records attribute holds lists and is compared through its typed lookup;
                // every other attribute is compared through scalar_value.
                if( name == "records" )
                {
                    EXPECT_EQ( manager.find_attribute< std::vector< index_t > >( name )
                                   ->value( element ),
                        expected.find_attribute< std::vector< index_t > >( name )
                            ->value( element ) )
                        << where << " " << name << " " << element;
                    continue;
                }
                EXPECT_EQ( attribute->scalar_value( element ),
                    reference->scalar_value( element ) )
                    << where << " " << name << " " << element;
            }
        }
    }

    /// Points, tetrahedra, adjacencies, associations, both tables (entries
    /// and lookups) and every attribute.
    void expect_same_solid(
        const TetrahedralSolid< 3 >& solid, const TetrahedralSolid< 3 >& expected )
    {
        expect_same_geometry_and_topology( solid, expected );
        expect_same_attributes( solid.vertex_attribute_manager(),
            expected.vertex_attribute_manager(), "vertex" );
        expect_same_attributes( solid.polyhedron_attribute_manager(),
            expected.polyhedron_attribute_manager(), "polyhedron" );
        const auto& edges = solid.edges();
        ASSERT_EQ( edges.nb_edges(), expected.edges().nb_edges() );
        for( index_t edge = 0; edge < edges.nb_edges(); edge++ )
        {
            EXPECT_EQ( edges.edge_vertices( edge ), expected.edges().edge_vertices( edge ) );
            // Lookups by vertices are compared as well as the entries, so a table with the right
            // list but a stale lookup fails.
            EXPECT_EQ( edges.edge_from_vertices( edges.edge_vertices( edge ) ),
                expected.edges().edge_from_vertices( edges.edge_vertices( edge ) ) );
        }
        expect_same_attributes( edges.edge_attribute_manager(),
            expected.edges().edge_attribute_manager(), "edge" );
        const auto& facets = solid.facets();
        ASSERT_EQ( facets.nb_facets(), expected.facets().nb_facets() );
        for( index_t facet = 0; facet < facets.nb_facets(); facet++ )
        {
            EXPECT_EQ(
                facets.facet_vertices( facet ), expected.facets().facet_vertices( facet ) );
            EXPECT_EQ( facets.facet_from_vertices( facets.facet_vertices( facet ) ),
                expected.facets().facet_from_vertices( facets.facet_vertices( facet ) ) );
        }
        expect_same_attributes( facets.facet_attribute_manager(),
            expected.facets().facet_attribute_manager(), "facet" );
    }

    /// A grid solid with both tables and attributes of every storage on
    /// every element set, as the background solid's records are.
    std::unique_ptr< TetrahedralSolid< 3 > > solid_with_attributes()
    {
        // The 3 x 3 x 2 grid has 4 * 4 * 3 = 48 vertices and 18 cells.
        auto solid = orvane::test::grid_tetrahedral_solid( 3, 3, 2 );
        solid->enable_edges();
        solid->enable_facets();
        solid->vertex_attribute_manager()
            .find_or_create_attribute< VariableAttribute, double >( "weight", 0.5 );
        // Sparse storage beside the dense VariableAttribute ones, so the undo log and restore are
        // checked on both kinds.
        solid->vertex_attribute_manager()
            .find_or_create_attribute< SparseAttribute, double >( "sparse", -1. );
        solid->polyhedron_attribute_manager()
            .find_or_create_attribute< VariableAttribute, index_t >( "region", NO_ID );
        solid->edges().edge_attribute_manager().find_or_create_attribute< VariableAttribute,
            bool >( "flag", false );
        solid->facets()
            .facet_attribute_manager()
            .find_or_create_attribute< VariableAttribute, std::vector< index_t > >(
                "records", {} );
        return solid;
    }

    /// One random edit of any kind the background solid's modifier makes:
    /// new points and tetrahedra (which add edges and facets), moved
    /// points, replaced corners, adjacencies and associations, attribute
    /// values of every element set, an attribute registered or dropped;
    /// with `deletions`, also polyhedra deleted.
    void random_edit( TetrahedralSolid< 3 >& solid, std::mt19937& random, bool deletions )
    {
        auto builder = TetrahedralSolidBuilder< 3 >::create( solid );
        // Gives a value in [0, n); n must be positive, which holds while every element set is
        // non-empty.
        const auto pick = [&random]( index_t n ) {
            return static_cast< index_t >( random() % n );
        };
        const auto nb_vertices = solid.nb_vertices();
        const auto nb_tetrahedra = solid.nb_polyhedra();
        // Eleven cases with deletions, ten without; the default case, reached only with deletions,
        // deletes one tetrahedron.
        switch( pick( deletions ? 11 : 10 ) )
        {
        case 0:
            builder->create_point(
                Point< 3 >{ { pick( 100 ) / 10., pick( 100 ) / 10., pick( 100 ) / 10. } } );
            break;
        case 1:
        {
            std::array< index_t, 4 > vertices{ pick( nb_vertices ), 0, 0, 0 };
            for( local_index_t v = 1; v < 4; v++ )
            {
                // Each next corner is 1 to 3 past the previous one, modulo nb_vertices, e.g. start
                // 5 with steps 1, 3 and 2 among 48 vertices gives 5, 6, 9 and 11.
                vertices[v] = ( vertices[v - 1] + 1 + pick( 3 ) ) % nb_vertices;
            }
            builder->create_tetrahedron( vertices );
            break;
        }
        case 2:
            builder->set_point( pick( nb_vertices ), Point< 3 >{ { pick( 7 ) * 1., 2., 3. } } );
            break;
        case 3:
            builder->set_polyhedron_vertex(
                { pick( nb_tetrahedra ), static_cast< local_index_t >( pick( 4 ) ) },
                pick( nb_vertices ) );
            break;
        case 4:
            builder->set_polyhedron_adjacent(
                { pick( nb_tetrahedra ), static_cast< local_index_t >( pick( 4 ) ) },
                pick( 3 ) == 0 ? NO_ID : pick( nb_tetrahedra ) );
            break;
        case 5:
            builder->associate_polyhedron_vertex_to_vertex(
                { pick( nb_tetrahedra ), static_cast< local_index_t >( pick( 4 ) ) },
                pick( nb_vertices ) );
            break;
        case 6:
            solid.vertex_attribute_manager()
                .find_or_create_attribute< VariableAttribute, double >( "weight", 0.5 )
                ->set_value( pick( nb_vertices ), pick( 50 ) * 1. );
            solid.vertex_attribute_manager()
                .find_or_create_attribute< SparseAttribute, double >( "sparse", -1. )
                ->set_value( pick( nb_vertices ), pick( 50 ) * 1. );
            break;
        case 7:
            solid.polyhedron_attribute_manager()
                .find_or_create_attribute< VariableAttribute, index_t >( "region", NO_ID )
                ->set_value( pick( nb_tetrahedra ), pick( 9 ) );
            solid.edges()
                .edge_attribute_manager()
                .find_or_create_attribute< VariableAttribute, bool >( "flag", false )
                ->set_value( pick( solid.edges().nb_edges() ), pick( 2 ) == 0 );
            break;
        case 8:
            solid.facets()
                .facet_attribute_manager()
                .find_or_create_attribute< VariableAttribute, std::vector< index_t > >(
                    "records", {} )
                ->modify_value( pick( solid.facets().nb_facets() ),
                    [&]( std::vector< index_t >& records ) {
                        // The list grows in place through modify_value, so the logged change is to
                        // a container value, not a scalar.
                        records.push_back( pick( 20 ) );
                    } );
            break;
        case 9:
            if( pick( 2 ) == 0 )
            {
                // The extra attribute is created on its first use, so an attribute may be
                // registered while a log is running.
                solid.polyhedron_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >( "extra", 1. )
                    ->set_value( pick( nb_tetrahedra ), 2. );
            }
            else
            {
                // Copies vertex attribute values between two picked vertices, touching every
                // vertex attribute at once.
                solid.vertex_attribute_manager().assign_attribute_value(
                    pick( nb_vertices ), pick( nb_vertices ) );
            }
            break;
        default:
        {
            std::vector< bool > flags( nb_tetrahedra, false );
            flags[pick( nb_tetrahedra )] = true;
            builder->delete_polyhedra( flags );
        }
        }
    }
} // namespace

TEST( SolidMesh, UndoLogGivesBackWhatARestoredCopyGives )
{
    // Two equal solids take the same random edits: one is rolled back by
    // its undo log, the other restored from a copy taken at the same time;
    // both must then be equal in every table and attribute. Each case runs
    // rounds of edits; the log goes on after an undo and restarts at a new
    // start.
    struct Case
    {
        unsigned seed;
        bool deletions;
    };
    for( const auto& [seed, deletions] : std::vector< Case >{
             { 20261212, false }, { 7, false }, { 31, true }, { 44, true } } )
    {
        auto logged = solid_with_attributes();
        auto copied = solid_with_attributes();
        auto logged_builder = TetrahedralSolidBuilder< 3 >::create( *logged );
        auto copied_builder = TetrahedralSolidBuilder< 3 >::create( *copied );
        OpenOrvaneTetrahedralSolid< 3 > snapshot;
        // Generators with the same seed give the two equal solids identical edit sequences, since
        // random_edit draws the same numbers from each.
        std::mt19937 logged_random{ seed };
        std::mt19937 copied_random{ seed };
        for( index_t round = 0; round < 12; round++ )
        {
            // Every third round (0, 3, 6 and 9) starts a new log and takes a new snapshot of the
            // copied solid at the same moment.
            if( round % 3 == 0 )
            {
                logged_builder->start_undo_log();
                OpenOrvaneTetrahedralSolidBuilder< 3 >{ snapshot }.copy( *copied );
            }
            // Rounds make 5, 15, 25 or 35 edits, the pattern repeating every four rounds.
            const auto nb_edits = 5 + 10 * ( round % 4 );
            for( index_t edit = 0; edit < nb_edits; edit++ )
            {
                random_edit( *logged, logged_random, deletions );
                random_edit( *copied, copied_random, deletions );
            }
            // Rounds 2, 5, 8 and 11 keep their edits; in rounds 1, 4, 7 and 10 the undo goes back
            // to the start of the log taken one round earlier, which the snapshot matches.
            if( round % 3 == 2 )
            {
                // Kept: the next round starts a new log from here.
                continue;
            }
            logged_builder->undo_changes();
            copied_builder->restore( snapshot );
            SCOPED_TRACE( "seed " + std::to_string( seed ) + " round "
                          + std::to_string( round ) );
            // The logged solid is compared both to the restored copy and to the snapshot itself.
            expect_same_solid( *logged, *copied );
            expect_same_solid( *logged, snapshot );
        }
        logged_builder->stop_undo_log();
        // Without a log, nothing is undone.
        random_edit( *logged, logged_random, false );
        random_edit( *copied, copied_random, false );
        // Expected to leave the logged solid with its last edit, so it still matches the copy,
        // which received the same edit.
        logged_builder->undo_changes();
        expect_same_solid( *logged, *copied );
    }
}
