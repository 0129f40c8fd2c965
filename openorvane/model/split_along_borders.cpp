/*
 * Splits the meshes of a BRep's surfaces or blocks at each vertex whose cells do not all lie in
 * one fan around it, giving every further fan its own copy of the vertex. Two static adapters,
 * SurfaceAccess and SolidAccess, let the same templates read and edit polygon and polyhedron
 * meshes. For each component, corner_lists groups the corners by vertex, prepare_split finds the
 * vertices to edit without writing, and split_component makes the copies through a mesh builder.
 * split_components runs this per component on pool tasks, then serially links each copy to its
 * original's unique vertex and returns the (original, copy) pairs. The two Impl classes gather the
 * components and make mesh builders from a BRepBuilder held by BuilderHolder.
 */
#include <openorvane/model/split_along_borders.hpp>

#include <optional>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/mesh/solid_mesh.hpp>
#include <openorvane/mesh/solid_mesh_builder.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/surface_mesh_builder.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>

namespace
{
    /// Copies every attribute value of one vertex to another, whatever the
    /// attributes' properties.
    void copy_vertex_values(
        orvane::AttributeManager& manager, orvane::index_t from, orvane::index_t to )
    {
        // Every attribute is assigned, so a copy carries the same values as its original whatever
        // their types; it is called after create_point, so `to` already exists as a vertex.
        for( const auto name : manager.attribute_names() )
        {
            manager.find_attribute_base( name )->assign_element_value( from, to );
        }
    }

    /// The corners (cell, local vertex) of every vertex, in cell order.
    template < typename Corner >
    struct CornerLists
    {
        // Compressed layout: the corners of vertex v sit in `corners` at [offsets[v], offsets[v +
        // 1]), so offsets has one entry more than there are vertices, and offsets.back() is the
        // total number of corners kept.
        std::vector< orvane::index_t > offsets;
        std::vector< Corner > corners;
    };

    /// How one kind of mesh is read and edited by the split.
    struct SurfaceAccess
    {
        using Corner = orvane::PolygonVertex;
        using Mesh = orvane::SurfaceMesh< 3 >;
        using Builder = orvane::SurfaceMeshBuilder< 3 >;

        // A cell is a polygon here and a corner a polygon vertex; `stored` is the corner the mesh
        // keeps for a vertex, `fan` yields the corners reached around the vertex from that stored
        // corner, and `associate` replaces the stored corner.
        static orvane::index_t nb_cells( const Mesh& mesh )
        {
            return mesh.nb_polygons();
        }
        static orvane::local_index_t nb_corners( const Mesh& mesh, orvane::index_t cell )
        {
            return mesh.nb_polygon_vertices( cell );
        }
        static orvane::index_t vertex( const Mesh& mesh, const Corner& corner )
        {
            return mesh.polygon_vertex( corner );
        }
        static std::optional< Corner > stored( const Mesh& mesh, orvane::index_t v )
        {
            return mesh.polygon_around_vertex( v );
        }
        static auto fan( const Mesh& mesh, orvane::index_t v )
        {
            return mesh.polygons_around_vertex( v );
        }
        static void associate( Builder& builder, const Corner& corner, orvane::index_t v )
        {
            builder.associate_polygon_vertex_to_vertex( corner, v );
        }
        static void set_vertex( Builder& builder, const Corner& corner, orvane::index_t v )
        {
            builder.set_polygon_vertex( corner, v );
        }
        static orvane::AttributeManager& vertex_attributes( const Mesh& mesh )
        {
            return mesh.vertex_attribute_manager();
        }
    };

    // The same interface over polyhedra, so every template below works unchanged on block meshes.
    struct SolidAccess
    {
        using Corner = orvane::PolyhedronVertex;
        using Mesh = orvane::SolidMesh< 3 >;
        using Builder = orvane::SolidMeshBuilder< 3 >;

        static orvane::index_t nb_cells( const Mesh& mesh )
        {
            return mesh.nb_polyhedra();
        }
        static orvane::local_index_t nb_corners( const Mesh& mesh, orvane::index_t cell )
        {
            return mesh.nb_polyhedron_vertices( cell );
        }
        static orvane::index_t vertex( const Mesh& mesh, const Corner& corner )
        {
            return mesh.polyhedron_vertex( corner );
        }
        static std::optional< Corner > stored( const Mesh& mesh, orvane::index_t v )
        {
            return mesh.polyhedron_around_vertex( v );
        }
        static auto fan( const Mesh& mesh, orvane::index_t v )
        {
            return mesh.polyhedra_around_vertex( v );
        }
        static void associate( Builder& builder, const Corner& corner, orvane::index_t v )
        {
            builder.associate_polyhedron_vertex_to_vertex( corner, v );
        }
        static void set_vertex( Builder& builder, const Corner& corner, orvane::index_t v )
        {
            builder.set_polyhedron_vertex( corner, v );
        }
        static orvane::AttributeManager& vertex_attributes( const Mesh& mesh )
        {
            return mesh.vertex_attribute_manager();
        }
    };

    // A counting sort in two passes over all corners: the first counts each vertex's corners into
    // offsets[v + 1], a prefix sum turns counts into start positions, and the second writes each
    // corner at its vertex's cursor. Example: corners (0,0) on v1, (0,1) on v0 and (1,0) on v1
    // give counts [0,1,2], offsets [0,1,3] and corners [(0,1),(0,0),(1,0)].
    template < typename Access >
    CornerLists< typename Access::Corner > corner_lists(
        const typename Access::Mesh& mesh )
    {
        using Corner = typename Access::Corner;
        CornerLists< Corner > lists;
        const auto nb_vertices = mesh.nb_vertices();
        lists.offsets.assign( static_cast< std::size_t >( nb_vertices ) + 1, 0 );
        const auto nb_cells = Access::nb_cells( mesh );
        for( orvane::index_t c = 0; c < nb_cells; c++ )
        {
            for( orvane::local_index_t k = 0; k < Access::nb_corners( mesh, c ); k++ )
            {
                const auto v = Access::vertex( mesh, Corner{ c, k } );
                // Corners naming a vertex index at or past nb_vertices are left out in both
                // passes, so the counts and the fill agree.
                if( v < nb_vertices )
                {
                    lists.offsets[v + 1]++;
                }
            }
        }
        for( orvane::index_t v = 0; v < nb_vertices; v++ )
        {
            lists.offsets[v + 1] += lists.offsets[v];
        }
        lists.corners.resize( lists.offsets.back() );
        // A copy of offsets serves as per-vertex write cursors, leaving offsets as start
        // positions; within a vertex the corners stay in cell order, then local order.
        auto fill = lists.offsets;
        for( orvane::index_t c = 0; c < nb_cells; c++ )
        {
            for( orvane::local_index_t k = 0; k < Access::nb_corners( mesh, c ); k++ )
            {
                const auto v = Access::vertex( mesh, Corner{ c, k } );
                if( v < nb_vertices )
                {
                    lists.corners[fill[v]++] = Corner{ c, k };
                }
            }
        }
        return lists;
    }

    /// Marks the corners of vertex `v`'s fan in `done` (the corners of `v`
    /// from `begin` on in the lists, `nb` of them) and returns those it
    /// marked, in fan order.
    template < typename Access, typename Fan >
    std::vector< typename Access::Corner > mark_fan(
        const CornerLists< typename Access::Corner >& lists,
        orvane::index_t begin,
        orvane::index_t nb,
        const Fan& fan,
        std::vector< bool >& done )
    {
        // `done` is indexed from `begin`, not globally. A fan corner already marked, or not found
        // among the vertex's corners, adds nothing, so the size of the result counts only corners
        // newly marked by this call.
        std::vector< typename Access::Corner > marked;
        for( const auto& corner : fan )
        {
            for( orvane::index_t i = 0; i < nb; i++ )
            {
                if( lists.corners[begin + i] != corner )
                {
                    continue;
                }
                if( !done[i] )
                {
                    done[i] = true;
                    marked.push_back( corner );
                }
                // Each (cell, local vertex) is written once into the lists, so no later entry
                // could match the same corner.
                break;
            }
        }
        return marked;
    }

    /// What the split of one component mesh works on: the corners of its
    /// vertices, and the vertices it may edit, in index order.
    template < typename Access >
    struct ComponentSplit
    {
        CornerLists< typename Access::Corner > lists;
        std::vector< orvane::index_t > vertices;
    };

    /// Finds, reading the mesh only, the vertices whose corners do not all
    /// lie in the fan of their stored corner (or that store none): the
    /// only ones split_component edits. Editing one such vertex changes
    /// neither the corners nor the fan of another, so the list is the one
    /// the edits meet. Vertices are checked side by side.
    template < typename Access >
    ComponentSplit< Access > prepare_split( const typename Access::Mesh& mesh )
    {
        ComponentSplit< Access > split;
        split.lists = corner_lists< Access >( mesh );
        const auto& lists = split.lists;
        const auto nb_vertices = mesh.nb_vertices();
        // `char` rather than `bool` so each task writes its own byte: std::vector<bool> packs
        // flags into shared words, and concurrent writes for neighbouring vertices would race.
        std::vector< char > edited( nb_vertices, 0 );
        orvane::async::parallel_for( 0, nb_vertices, [&]( orvane::index_t v ) {
            const auto begin = lists.offsets[v];
            const auto nb = lists.offsets[v + 1] - begin;
            // A vertex with zero or one corner cannot have two fans, so it is never edited, even
            // when it stores no corner.
            if( nb <= 1 )
            {
                return;
            }
            // A vertex with corners but no stored corner is always edited, since split_component
            // must at least associate one.
            if( !Access::stored( mesh, v ) )
            {
                edited[v] = 1;
                return;
            }
            std::vector< bool > done( nb, false );
            // Edited when the stored corner's fan leaves some corner unmarked; for example 5
            // corners of which the fan marks 3.
            if( mark_fan< Access >( lists, begin, nb, Access::fan( mesh, v ), done ).size() != nb )
            {
                edited[v] = 1;
            }
        } );
        // Serial collection keeps the vertices in ascending index order, which fixes the order in
        // which split_component makes copies.
        for( orvane::index_t v = 0; v < nb_vertices; v++ )
        {
            if( edited[v] != 0 )
            {
                split.vertices.push_back( v );
            }
        }
        return split;
    }

    /// A copy made by a split: the vertex split and its copy.
    struct SplitCopy
    {
        orvane::index_t vertex;
        orvane::index_t copy;
    };

    /// Splits one component mesh at the vertices prepare_split found (see
    /// SplitAlongSurfaceMeshBorders) and lists the copies it made, in the
    /// order it made them. Edits the mesh only: the copies' unique vertices
    /// are left to the caller.
    template < typename Access >
    std::vector< SplitCopy > split_component( const typename Access::Mesh& mesh,
        typename Access::Builder& mesh_builder,
        const ComponentSplit< Access >& split )
    {
        std::vector< SplitCopy > copies;
        const auto& lists = split.lists;
        for( const auto v : split.vertices )
        {
            const auto begin = lists.offsets[v];
            const auto nb = lists.offsets[v + 1] - begin;
            // With no stored corner, the first corner in cell order becomes the kept one and is
            // associated, so fan() can start from it.
            auto kept = Access::stored( mesh, v );
            if( !kept )
            {
                kept = lists.corners[begin];
                Access::associate( mesh_builder, kept.value(), v );
            }
            std::vector< bool > done( nb, false );
            // When the kept corner's fan covers every corner, the vertex needs no copy; this
            // happens when the association above was the only edit needed.
            if( mark_fan< Access >( lists, begin, nb, Access::fan( mesh, v ), done ).size()
                == nb )
            {
                continue;
            }
            // Each corner still unmarked starts a new fan: associating it makes fan() walk from
            // it, the corners it newly marks move to a fresh copy, and marking them keeps a later
            // corner of that fan from starting another copy. Example: 5 corners, the kept fan
            // marks corners 0 to 2, and corners 3 and 4 form a second fan; at i = 3 one copy takes
            // both, and i = 4 is skipped.
            for( orvane::index_t i = 0; i < nb; i++ )
            {
                if( done[i] )
                {
                    continue;
                }
                Access::associate( mesh_builder, lists.corners[begin + i], v );
                const auto moved =
                    mark_fan< Access >( lists, begin, nb, Access::fan( mesh, v ), done );
                // Copied first: creating a vertex may move the points.
                const auto at = mesh.point( v );
                const auto copy = mesh_builder.create_point( at );
                copy_vertex_values( Access::vertex_attributes( mesh ), v, copy );
                for( const auto& corner : moved )
                {
                    Access::set_vertex( mesh_builder, corner, copy );
                }
                copies.push_back( { v, copy } );
            }
            // Restoring the kept corner last leaves v's stored corner on its own fan, since the
            // loop replaced it with each new fan's starting corner.
            Access::associate( mesh_builder, kept.value(), v );
        }
        return copies;
    }

    /// Splits the components, each mesh on a pool task of its own: a split
    /// reads and edits its mesh alone. The copies then take the unique
    /// vertices of their originals component by component in the given
    /// order, each component's in the order its copies were made, so that
    /// the unique vertices list their component vertices as a serial split
    /// would.
    template < typename Access, typename Components, typename MakeBuilder >
    orvane::detail::SplitVertices split_components( const orvane::BRep& model,
        orvane::BRepBuilder& builder,
        const Components& components,
        const MakeBuilder& make_builder )
    {
        const auto nb_components = static_cast< orvane::index_t >( components.size() );
        // One result slot per component, so the tasks write disjoint vectors without locking.
        std::vector< std::vector< SplitCopy > > copies( nb_components );
        orvane::async::parallel_for( 0, nb_components, [&]( orvane::index_t c ) {
            const auto& component = *components[c];
            const auto split = prepare_split< Access >( component.mesh() );
            // Components needing no edits make no mesh builder at all.
            if( split.vertices.empty() )
            {
                return;
            }
            // The builder is made inside the task, so each mesh builder is made and used by that
            // task alone.
            auto mesh_builder = make_builder( component );
            copies[c] = split_component< Access >( component.mesh(), *mesh_builder, split );
        } );
        orvane::detail::SplitVertices result;
        // Serial, in component order, so the unique vertices gain their links in a fixed order
        // whatever the tasks' timing.
        for( orvane::index_t c = 0; c < nb_components; c++ )
        {
            const auto id = components[c]->component_id();
            for( const auto& [vertex, copy] : copies[c] )
            {
                const auto unique = model.unique_vertex( { id, vertex } );
                // A copy of a vertex with no unique vertex stays unlinked but is still reported in
                // the result.
                if( unique != orvane::NO_ID )
                {
                    builder.set_unique_vertex( { id, copy }, unique );
                }
                // Each pair names the original first, then its copy, both in the same component.
                result.emplace_back(
                    orvane::ComponentMeshVertex{ id, vertex }, orvane::ComponentMeshVertex{ id, copy } );
            }
        }
        return result;
    }

    /// Holds the builder the split writes through: the caller's, or one
    /// made for the model.
    class BuilderHolder
    {
    public:
        // owned_ is declared before builder_, so it is built first and *owned_ is valid when
        // builder_ binds to it; swapping the two declarations would bind the reference through a
        // still-empty pointer.
        explicit BuilderHolder( orvane::BRep& model )
            : owned_( std::make_unique< orvane::BRepBuilder >( model ) ),
              builder_( *owned_ )
        {
        }
        // owned_ stays null here, and the caller's builder must outlive the holder.
        explicit BuilderHolder( orvane::BRepBuilder& builder ) : builder_( builder ) {}

        orvane::BRepBuilder& get()
        {
            return builder_;
        }

    private:
        std::unique_ptr< orvane::BRepBuilder > owned_;
        orvane::BRepBuilder& builder_;
    };
} // namespace

namespace orvane
{
    namespace detail
    {
        template < typename Model >
        class SplitAlongSurfaceMeshBorders< Model >::Impl
        {
        public:
            // Without a builder the holder owns one made for the model; the other constructor
            // writes through the caller's.
            explicit Impl( Model& model ) : model_( model ), builder_( model ) {}
            Impl( Model& model, BRepBuilder& builder )
                : model_( model ), builder_( builder )
            {
            }

            SplitVertices split_all_surfaces()
            {
                // Pointers in the model's iteration order, which is the order in which
                // split_components links the copies' unique vertices.
                std::vector< const Surface< 3 >* > surfaces;
                for( const auto& surface : model_.surfaces() )
                {
                    surfaces.push_back( &surface );
                }
                auto& builder = builder_.get();
                return split_components< SurfaceAccess >(
                    model_, builder, surfaces, [&builder]( const Surface< 3 >& surface ) {
                        // Called from pool tasks, once for each surface that needs editing.
                        return builder.surface_mesh_builder( surface.id() );
                    } );
            }

        private:
            Model& model_;
            BuilderHolder builder_;
        };

        template < typename Model >
        SplitAlongSurfaceMeshBorders< Model >::SplitAlongSurfaceMeshBorders(
            Model& model )
            : impl_( std::make_unique< Impl >( model ) )
        {
        }

        template < typename Model >
        SplitAlongSurfaceMeshBorders< Model >::SplitAlongSurfaceMeshBorders(
            Model& model, BRepBuilder& builder )
            : impl_( std::make_unique< Impl >( model, builder ) )
        {
        }

        // Defaulted here, where Impl is a complete type, as std::unique_ptr requires for its
        // destructor.
        template < typename Model >
        SplitAlongSurfaceMeshBorders< Model >::~SplitAlongSurfaceMeshBorders() = default;

        template < typename Model >
        SplitVertices SplitAlongSurfaceMeshBorders< Model >::split_all_surfaces()
        {
            return impl_->split_all_surfaces();
        }

        // Explicit instantiation: emits the template's members for BRep in this file.
        template class SplitAlongSurfaceMeshBorders< BRep >;

        // Same flow as the surface split, with SolidAccess over the model's blocks and block mesh
        // builders.
        class SplitAlongBlockMeshBorders::Impl
        {
        public:
            explicit Impl( BRep& model ) : model_( model ), builder_( model ) {}
            Impl( BRep& model, BRepBuilder& builder )
                : model_( model ), builder_( builder )
            {
            }

            SplitVertices split_all_blocks()
            {
                std::vector< const Block< 3 >* > blocks;
                for( const auto& block : model_.blocks() )
                {
                    blocks.push_back( &block );
                }
                auto& builder = builder_.get();
                return split_components< SolidAccess >(
                    model_, builder, blocks, [&builder]( const Block< 3 >& block ) {
                        return builder.block_mesh_builder( block.id() );
                    } );
            }

        private:
            BRep& model_;
            BuilderHolder builder_;
        };

        SplitAlongBlockMeshBorders::SplitAlongBlockMeshBorders( BRep& model )
            : impl_( std::make_unique< Impl >( model ) )
        {
        }

        SplitAlongBlockMeshBorders::SplitAlongBlockMeshBorders(
            BRep& model, BRepBuilder& builder )
            : impl_( std::make_unique< Impl >( model, builder ) )
        {
        }

        SplitAlongBlockMeshBorders::~SplitAlongBlockMeshBorders() = default;

        SplitVertices SplitAlongBlockMeshBorders::split_all_blocks()
        {
            return impl_->split_all_blocks();
        }
    } // namespace detail
} // namespace orvane
