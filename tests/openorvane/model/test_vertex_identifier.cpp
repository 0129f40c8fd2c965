/*
 * Tests how VertexIdentifier and its VertexIdentifierBuilder link component mesh vertices, each a
 * (ComponentID, vertex) pair, to unique vertices, and keep both directions in step. Most tests
 * build a fresh Links fixture, then create unique vertices, link, relink, unlink, renumber with
 * update_unique_vertices or compact with delete_isolated_vertices, and read the result back
 * through unique_vertex and the list queries. The rejection tests check that each refused call
 * throws OpenOrvaneException naming the bad value and leaves the state as it was. Two tests go
 * through BRep and BRepBuilder, where a component's vertex count follows its current mesh. One
 * test links from parallel tasks that each touch only their own component and their own range of
 * unique vertices.
 */
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_library.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>

namespace orvane
{
    namespace
    {
        // These two types are the only ones registered in this file; "Block" and "Corner" are used
        // only to query types that have no component.
        const ComponentType LINE{ "Line" };
        const ComponentType SURFACE{ "Surface" };

        using test::open_surfaces;

        /// Stands for the vertex count of a mesh that has `nb` vertices.
        VertexIdentifierBuilder::VertexCount vertices( index_t nb )
        {
            // nb is captured by value, so the callable stays valid after this function returns.
            // The identifier treats the value as an exclusive bound on vertex indices: with 16,
            // vertex 15 is accepted and vertex 16 is rejected.
            return [nb] { return nb; };
        }

        /// A bare identifier with two registered components whose meshes
        /// have 16 vertices.
        struct Links
        {
            // Both components are registered before any test links a vertex, because a link in an
            // unregistered component throws.
            Links()
            {
                builder.register_mesh_component( line, vertices( 16 ) );
                builder.register_mesh_component( surface, vertices( 16 ) );
            }

            VertexIdentifier identifier;
            // Members are initialized in declaration order, so identifier is already constructed
            // when builder receives it; declaring builder first would hand it an unconstructed
            // object.
            VertexIdentifierBuilder builder{ identifier };
            // The tests rely on each uuid{} differing from every other: RejectsUnknownTargets
            // expects a fresh LINE id built the same way to be unknown.
            ComponentID line{ LINE, uuid{} };
            ComponentID surface{ SURFACE, uuid{} };
        };
    } // namespace

    TEST( VertexIdentifier, CreateReturnsFirstIndexAndStartsEmpty )
    {
        Links links;
        // A single create returns the new index; a block create returns its first index, so 3
        // vertices take 1..3. A create of 0 returns the next free index, 4, and adds nothing.
        EXPECT_EQ( links.builder.create_unique_vertex(), 0u );
        EXPECT_EQ( links.builder.create_unique_vertices( 3 ), 1u );
        EXPECT_EQ( links.builder.create_unique_vertices( 0 ), 4u );
        EXPECT_EQ( links.identifier.nb_unique_vertices(), 4u );
        for( index_t u = 0; u < 4; u++ )
        {
            // New unique vertices start with no links.
            EXPECT_TRUE( links.identifier.component_mesh_vertices( u ).empty() );
        }
        // Vertices never linked, even beyond anything linked so far.
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 1000 } ), NO_ID );
    }

    TEST( VertexIdentifier, RelinkingUnlinksFromThePreviousUniqueVertex )
    {
        Links links;
        links.builder.create_unique_vertices( 3 );
        links.builder.set_unique_vertex( { links.line, 0 }, 0 );
        links.builder.set_unique_vertex( { links.surface, 4 }, 0 );
        links.builder.set_unique_vertex( { links.line, 1 }, 1 );
        // Relink line vertex 0 without unsetting it first.
        links.builder.set_unique_vertex( { links.line, 0 }, 2 );
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 0 } ), 2u );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ),
            ( std::vector< ComponentMeshVertex >{ { links.surface, 4 } } ) );
        // Linking the same pair again records it once.
        links.builder.set_unique_vertex( { links.line, 0 }, 2 );
        // The repeated set is a no-op, so the list holds no duplicate.
        EXPECT_EQ( links.identifier.component_mesh_vertices( 2 ).size(), 1u );
        // The old unique vertex of a fully relinked vertex becomes empty ...
        links.builder.set_unique_vertex( { links.line, 1 }, 0 );
        EXPECT_TRUE( links.identifier.component_mesh_vertices( 1 ).empty() );
        // ... and delete_isolated_vertices removes it, renumbering the rest.
        const auto old2new = links.builder.delete_isolated_vertices();
        EXPECT_EQ( old2new, ( OldToNew{ 0, NO_ID, 1 } ) );
        EXPECT_EQ( links.identifier.nb_unique_vertices(), 2u );
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 0 } ), 1u );
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 1 } ), 0u );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ),
            ( std::vector< ComponentMeshVertex >{ { links.surface, 4 }, { links.line, 1 } } ) );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 1 ),
            ( std::vector< ComponentMeshVertex >{ { links.line, 0 } } ) );
        // Nothing left to delete.
        EXPECT_EQ( links.builder.delete_isolated_vertices(), ( OldToNew{ 0, 1 } ) );
    }

    TEST( VertexIdentifier, UnsetRemovesOnlyThatLink )
    {
        Links links;
        links.builder.create_unique_vertices( 2 );
        links.builder.set_unique_vertex( { links.line, 0 }, 0 );
        links.builder.set_unique_vertex( { links.surface, 0 }, 0 );
        // Wrong unique vertex, vertex never linked: nothing happens.
        links.builder.unset_unique_vertex( { links.line, 0 }, 1 );
        links.builder.unset_unique_vertex( { links.line, 7 }, 0 );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ).size(), 2u );
        links.builder.unset_unique_vertex( { links.line, 0 }, 0 );
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 0 } ), NO_ID );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ),
            ( std::vector< ComponentMeshVertex >{ { links.surface, 0 } } ) );
    }

    TEST( VertexIdentifier, UpdateFollowsTheRenumbering )
    {
        struct Case
        {
            const char* name;
            OldToNew old2new;
            // Expected unique vertex of new vertices 0..3 (NO_ID: none).
            std::vector< index_t > expected;
            // Expected surface vertices listed by unique vertex 0.
            std::vector< index_t > listed_by_zero;
        };
        // Before: surface vertex v is linked to unique vertex v % 2, linked
        // in order v = 0, 1, 2, 3.
        const std::vector< Case > cases{
            { "identity", { 0, 1, 2, 3 }, { 0, 1, 0, 1 }, { 0, 2 } },
            { "deletion drops the link", { 0, NO_ID, 1, 2 }, { 0, 0, 1, NO_ID }, { 0, 1 } },
            { "reversal keeps list order", { 3, 2, 1, 0 }, { 1, 0, 1, 0 }, { 3, 1 } },
            { "merge keeps the first", { 0, 0, 1, 1 }, { 0, 0, NO_ID, NO_ID }, { 0, 1 } },
            { "short vector drops the rest", { 1, 0 }, { 1, 0, NO_ID, NO_ID }, { 1 } },
        };
        for( const auto& test_case : cases )
        {
            // Each case gets its own fixture, so the cases cannot affect one another.
            Links links;
            links.builder.create_unique_vertices( 2 );
            links.builder.set_unique_vertex( { links.line, 0 }, 0 );
            for( index_t v = 0; v < 4; v++ )
            {
                links.builder.set_unique_vertex( { links.surface, v }, v % 2 );
            }
            links.builder.update_unique_vertices( links.surface, test_case.old2new );
            for( index_t v = 0; v < 4; v++ )
            {
                EXPECT_EQ( links.identifier.unique_vertex( { links.surface, v } ),
                    test_case.expected[v] )
                    << test_case.name << " vertex " << v;
            }
            // Lists only the surface's vertices linked to unique 0, in the order of that unique
            // vertex's list.
            const auto listed = links.identifier.mesh_component_vertices( 0, links.surface.id() );
            EXPECT_EQ( listed, test_case.listed_by_zero ) << test_case.name;
            // Other components are untouched and keep their place.
            EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ).front(),
                ComponentMeshVertex( links.line, 0 ) )
                << test_case.name;
            // Every remaining link is recorded both ways.
            for( index_t u = 0; u < 2; u++ )
            {
                // Checks the reverse direction: every entry in a list maps back to that same
                // unique vertex.
                for( const auto& cmv : links.identifier.component_mesh_vertices( u ) )
                {
                    EXPECT_EQ( links.identifier.unique_vertex( cmv ), u ) << test_case.name;
                }
            }
        }
    }

    TEST( VertexIdentifier, PairsAndTypedQueries )
    {
        Links links;
        const ComponentID other_surface{ SURFACE, uuid{} };
        links.builder.register_mesh_component( other_surface, vertices( 16 ) );
        links.builder.create_unique_vertices( 2 );
        links.builder.set_unique_vertex( { links.surface, 3 }, 0 );
        links.builder.set_unique_vertex( { links.surface, 5 }, 1 );
        // A surface cut along a line holds the point twice.
        links.builder.set_unique_vertex( { links.surface, 8 }, 1 );
        links.builder.set_unique_vertex( { other_surface, 0 }, 0 );
        links.builder.set_unique_vertex( { links.line, 0 }, 0 );
        links.builder.set_unique_vertex( { links.line, 1 }, 1 );
        // For each component of the given type, the result pairs every vertex linked to 0 with
        // every vertex linked to 1. The surface gives 3 with 5 and 3 with 8. other_surface has
        // nothing on unique 1, so it gets no entry and the map size is 1.
        const auto pairs = links.identifier.component_mesh_vertex_pairs( 0, 1, SURFACE );
        ASSERT_EQ( pairs.size(), 1u );
        EXPECT_EQ( pairs.at( links.surface.id() ),
            ( std::vector< std::array< index_t, 2 > >{ { 3, 5 }, { 3, 8 } } ) );
        const auto line_pairs = links.identifier.component_mesh_vertex_pairs( 1, 0, LINE );
        EXPECT_EQ( line_pairs.at( links.line.id() ),
            ( std::vector< std::array< index_t, 2 > >{ { 1, 0 } } ) );
        EXPECT_TRUE( links.identifier.component_mesh_vertex_pairs( 0, 1, ComponentType{ "Block" } )
                         .empty() );
        EXPECT_TRUE( links.identifier.has_component_mesh_vertices( 1, LINE ) );
        EXPECT_FALSE( links.identifier.has_component_mesh_vertices( 1, ComponentType{ "Corner" } ) );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0, SURFACE ),
            ( std::vector< ComponentMeshVertex >{ { links.surface, 3 }, { other_surface, 0 } } ) );
    }

    // The lambdas capture links by reference, so every case runs against the same state, and that
    // state is checked after each case.
    TEST( VertexIdentifier, RejectsUnknownTargets )
    {
        // Each call names something that does not exist; it must throw an
        // OpenOrvaneException whose message names it, and change nothing.
        Links links;
        links.builder.create_unique_vertices( 2 );
        links.builder.set_unique_vertex( { links.line, 3 }, 0 );
        const ComponentID unknown{ LINE, uuid{} };
        struct Case
        {
            const char* name;
            std::function< void() > call;
            std::string named;
        };
        // With 2 unique vertices existing, index 2 is the first one out of range. The "up to
        // NO_ID" case would bring the count to exactly 2 + (NO_ID - 2) = NO_ID.
        const std::vector< Case > cases{
            { "unique vertex out of range",
                [&] { links.builder.set_unique_vertex( { links.line, 0 }, 2 ); }, "2" },
            { "list of a unique vertex out of range",
                [&] { static_cast< void >( links.identifier.component_mesh_vertices( 2 ) ); },
                "2" },
            { "link in an unknown component",
                [&] { links.builder.set_unique_vertex( { unknown, 0 }, 0 ); },
                unknown.id().string() },
            { "query in an unknown component",
                [&] { static_cast< void >( links.identifier.unique_vertex( { unknown, 0 } ) ); },
                unknown.id().string() },
            { "unlink in an unknown component",
                [&] { links.builder.unset_unique_vertex( { unknown, 0 }, 0 ); },
                unknown.id().string() },
            { "renumbering of an unknown component",
                [&] { links.builder.update_unique_vertices( unknown, { 0 } ); },
                unknown.id().string() },
            { "vertex past the mesh",
                [&] { links.builder.set_unique_vertex( { links.line, 16 }, 1 ); }, "16" },
            { "vertex far past the mesh",
                [&] { links.builder.set_unique_vertex( { links.line, 4000000000u }, 1 ); },
                "4000000000" },
            { "relink to a vertex past the mesh",
                [&] { links.builder.set_unique_vertex( { links.surface, 1u << 30 }, 0 ); },
                std::to_string( 1u << 30 ) },
            { "NO_ID vertex",
                [&] { links.builder.set_unique_vertex( { links.line, NO_ID }, 1 ); },
                std::to_string( NO_ID ) },
            { "unique vertices up to NO_ID",
                [&] { links.builder.create_unique_vertices( NO_ID - 2 ); },
                std::to_string( NO_ID - 2 ) },
            { "NO_ID unique vertices",
                [&] { links.builder.create_unique_vertices( NO_ID ); },
                std::to_string( NO_ID ) },
        };
        for( const auto& test_case : cases )
        {
            try
            {
                test_case.call();
                // ADD_FAILURE rather than FAIL, so the loop goes on and the state checks still run
                // for this case.
                ADD_FAILURE() << test_case.name << ": no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                // Each message must contain the offending value or the unknown component's id
                // string.
                EXPECT_NE( std::string{ error.what() }.find( test_case.named ), std::string::npos )
                    << test_case.name << ": " << error.what();
            }
            // The failed call left everything as it was.
            EXPECT_EQ( links.identifier.nb_unique_vertices(), 2u ) << test_case.name;
            EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ),
                ( std::vector< ComponentMeshVertex >{ { links.line, 3 } } ) )
                << test_case.name;
            EXPECT_TRUE( links.identifier.component_mesh_vertices( 1 ).empty() ) << test_case.name;
            EXPECT_EQ( links.identifier.unique_vertex( { links.line, 3 } ), 0u ) << test_case.name;
        }
        // The last vertex of the mesh is linked as any other.
        links.builder.set_unique_vertex( { links.line, 15 }, 1 );
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 15 } ), 1u );
    }

    TEST( VertexIdentifier, ModelLinksOnlyVerticesItsMeshesHave )
    {
        // The model gives each component the vertex count of its current
        // mesh: it follows the mesh as it grows and when it is replaced.
        OpenOrvaneModelLibrary::initialize();
        BRep model;
        BRepBuilder builder{ model };
        // A new line has an empty mesh, so its vertex count is 0 and linking vertex 0 throws.
        const auto line = builder.add_line();
        const ComponentID id{ LINE, line };
        builder.create_unique_vertices( 4 );
        EXPECT_THROW( builder.set_unique_vertex( { id, 0 }, 0 ), OpenOrvaneException );
        auto mesh = builder.line_mesh_builder( line );
        for( const double x : { 0., 1., 2. } )
        {
            mesh->create_point( Point< 3 >{ { x, 0, 0 } } );
        }
        for( index_t v = 0; v < 3; v++ )
        {
            builder.set_unique_vertex( { id, v }, v );
        }
        // After 3 points, valid vertices are 0..2; both 3 and a far larger index are rejected with
        // the value in the message.
        for( const index_t bad : { 3u, 4000000000u } )
        {
            try
            {
                builder.set_unique_vertex( { id, bad }, 3 );
                ADD_FAILURE() << bad << ": no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( std::to_string( bad ) ),
                    std::string::npos )
                    << error.what();
            }
        }
        // The refused links never reached unique vertex 3.
        EXPECT_TRUE( model.component_mesh_vertices( 3 ).empty() );
        // The fourth point raises the count to 4, so vertex 3 now links.
        mesh->create_point( Point< 3 >{ { 3., 0, 0 } } );
        builder.set_unique_vertex( { id, 3 }, 3 );
        EXPECT_EQ( model.unique_vertex( { id, 3 } ), 3u );
        // The mesh builder is released before the line's mesh is replaced.
        mesh.reset();
        builder.update_line_mesh( model.line( line ), EdgedCurve< 3 >::create() );
        EXPECT_THROW( builder.set_unique_vertex( { id, 0 }, 0 ), OpenOrvaneException );
        // After replacement with an empty mesh, the line is still known: the query returns NO_ID
        // instead of throwing, and linking vertex 0 throws again because the count is back to 0.
        EXPECT_EQ( model.unique_vertex( { id, 0 } ), NO_ID );
    }

    TEST( VertexIdentifier, RefusesMoreUniqueVerticesThanMemoryHolds )
    {
        // 4e9 empty lists of 16 bytes need about 64 GB: the request is
        // refused before anything is allocated (allocating would stop a
        // sanitizer build).
        const auto pages = ::sysconf( _SC_PHYS_PAGES );
        const auto page_size = ::sysconf( _SC_PAGESIZE );
        const index_t nb = 4000000000u;
        // The test is skipped when physical memory cannot be read or reaches 4e9 × 16 bytes
        // (64e9), because only a machine that cannot hold the lists is sure to see the refusal.
        if( pages <= 0 || page_size <= 0
            || static_cast< double >( pages ) * static_cast< double >( page_size )
                   >= static_cast< double >( nb ) * 16. )
        {
            GTEST_SKIP() << "this machine could hold the lists";
        }
        Links links;
        links.builder.create_unique_vertices( 3 );
        try
        {
            links.builder.create_unique_vertices( nb );
            ADD_FAILURE() << "no exception";
        }
        catch( const OpenOrvaneException& error )
        {
            EXPECT_NE( std::string{ error.what() }.find( "4000000000" ), std::string::npos )
                << error.what();
        }
        // The refused request changed nothing, so the next create still starts at 3.
        EXPECT_EQ( links.identifier.nb_unique_vertices(), 3u );
        EXPECT_EQ( links.builder.create_unique_vertices( 2 ), 3u );
    }

    TEST( VertexIdentifier, UnregisterDropsAllLinksOfTheComponent )
    {
        Links links;
        links.builder.create_unique_vertices( 2 );
        links.builder.set_unique_vertex( { links.line, 0 }, 0 );
        links.builder.set_unique_vertex( { links.surface, 0 }, 0 );
        links.builder.set_unique_vertex( { links.line, 1 }, 1 );
        // Every link of the component is removed from every list it appeared in, here from both
        // unique 0 and unique 1.
        links.builder.unregister_mesh_component( links.line.id() );
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ),
            ( std::vector< ComponentMeshVertex >{ { links.surface, 0 } } ) );
        EXPECT_TRUE( links.identifier.component_mesh_vertices( 1 ).empty() );
        // Once unregistered, the component is unknown and querying it throws.
        EXPECT_THROW( links.identifier.unique_vertex( { links.line, 0 } ), OpenOrvaneException );
    }

    TEST( VertexIdentifier, ComponentRegisteredAgainStartsWithoutLinks )
    {
        // Links name their component by its place in the identifier's
        // table: a component removed and registered again must neither get
        // its old links back nor take over another component's.
        Links links;
        links.builder.create_unique_vertices( 2 );
        links.builder.set_unique_vertex( { links.line, 0 }, 0 );
        links.builder.set_unique_vertex( { links.surface, 5 }, 0 );
        links.builder.set_unique_vertex( { links.line, 3 }, 1 );
        links.builder.unregister_mesh_component( links.line.id() );
        // A view taken now stays readable while other components register.
        const auto list = links.identifier.component_mesh_vertices( 0 );
        for( index_t k = 0; k < 100; k++ )
        {
            links.builder.register_mesh_component(
                { SURFACE, uuid{} }, vertices( 1 ) );
        }
        EXPECT_EQ( list, ( std::vector< ComponentMeshVertex >{ { links.surface, 5 } } ) );
        links.builder.register_mesh_component( links.line, vertices( 16 ) );
        EXPECT_EQ( links.identifier.unique_vertex( { links.line, 0 } ), NO_ID );
        EXPECT_TRUE( links.identifier.component_mesh_vertices( 1 ).empty() );
        links.builder.set_unique_vertex( { links.line, 3 }, 0 );
        // The new link is appended after surface 5, which kept its place throughout.
        EXPECT_EQ( links.identifier.component_mesh_vertices( 0 ),
            ( std::vector< ComponentMeshVertex >{ { links.surface, 5 }, { links.line, 3 } } ) );
        EXPECT_EQ( links.identifier.mesh_component_vertices( 0, links.line.id() ),
            ( std::vector< index_t >{ 3 } ) );
    }

    // Tasks that each build one component's mesh and link its vertices to
    // their own range of unique vertices (created beforehand) write
    // disjoint memory only; the sanitizer build runs this test too.
    TEST( VertexIdentifier, ParallelLinkingOfDisjointComponents )
    {
        OpenOrvaneModelLibrary::initialize();
        // 16 surfaces × 300 vertices require 4800 unique vertices. They are created before any
        // task starts, so no task grows the table.
        constexpr index_t nb_surfaces = 16;
        constexpr index_t nb_vertices = 300;
        BRep model;
        BRepBuilder builder{ model };
        std::vector< uuid > surfaces;
        for( index_t s = 0; s < nb_surfaces; s++ )
        {
            surfaces.push_back( builder.add_surface() );
        }
        builder.create_unique_vertices( nb_surfaces * nb_vertices );
        // Task s links only into its own range [s*300, s*300 + 299]. With shift 0 it first builds
        // the mesh and links v to s*300 + v. With shift 1 it relinks v to s*300 + (v + 1) % 300,
        // so vertex 299 of surface 2 goes to 600.
        const auto link_all = [&]( index_t shift ) {
            std::vector< async::Task< void > > tasks;
            for( index_t s = 0; s < nb_surfaces; s++ )
            {
                // s and shift are captured by value, and everything else by reference. This is
                // sound only because wait_all below returns before link_all does.
                tasks.push_back( async::spawn( [&, s, shift] {
                    const ComponentID id{ SURFACE, surfaces[s] };
                    if( shift == 0 )
                    {
                        auto mesh = builder.surface_mesh_builder( surfaces[s] );
                        for( index_t v = 0; v < nb_vertices; v++ )
                        {
                            mesh->create_point( Point< 3 >{
                                { static_cast< double >( v ), static_cast< double >( s ), 0 } } );
                        }
                    }
                    for( index_t v = 0; v < nb_vertices; v++ )
                    {
                        builder.set_unique_vertex(
                            { id, v }, s * nb_vertices + ( v + shift ) % nb_vertices );
                    }
                } ) );
            }
            async::wait_all( tasks );
        };
        link_all( 0 );
        // Relinking inside each component's own range touches only it.
        link_all( 1 );
        for( index_t s = 0; s < nb_surfaces; s++ )
        {
            const ComponentID id{ SURFACE, surfaces[s] };
            for( index_t v = 0; v < nb_vertices; v++ )
            {
                const auto unique = s * nb_vertices + ( v + 1 ) % nb_vertices;
                ASSERT_EQ( model.unique_vertex( { id, v } ), unique );
                // The rotation is a bijection within each range, so every unique vertex ends with
                // exactly one entry and the old entries are gone.
                ASSERT_EQ( model.component_mesh_vertices( unique ),
                    ( std::vector< ComponentMeshVertex >{ { id, v } } ) );
            }
        }
        // Each unique vertex holds exactly one surface vertex.
        test::BRepCheckOptions options = open_surfaces();
        // Only the links are checked here; the meshes are left unchecked.
        options.check_meshes = false;
        EXPECT_TRUE( test::is_valid_brep( model, options ) );
    }
} // namespace orvane
