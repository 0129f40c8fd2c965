/*
 * Geometric edits of a BRep model: splitting, swapping and collapsing edges, splitting triangles
 * and tetrahedra, and moving unique vertices. Each operation gathers the component mesh elements
 * that match one model element, edits lines and surfaces through the inherited
 * ModelGeometricModifier helpers, then edits blocks through a TetrahedralSolidModifier per block,
 * and ties each new component vertex to a single unique vertex through the builder. Block builders
 * and modifiers are made on first use, cached by block id in Impl, and live until
 * forget_block_modifiers or destruction, with modifiers always dropped before builders. Block
 * entries whose polyhedron is no longer active are skipped.
 */
#include <common/modifier/brep_geometric_modifier.hpp>

#include <typeinfo>
#include <utility>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <common/modifier/brep_geometric_modifier_previews.hpp>
#include <common/modifier/component_order.hpp>
#include <common/modifier/mesh_modifier_factory.hpp>

namespace orvane
{
    namespace
    {
        // Logged when an inner edge shared by several surfaces is split in the given surface only
        // while blocks also hold it.
        constexpr const char* SURFACE_SPLIT_WARNING =
            "[BRepGeometricModifier::split_edge] Invalid split edge on brep non "
            "manifold surface edge with meshed Blocks. Operation will probably "
            "remove mesh conformity.";
        // Logged when an edge shared by several lines is split in the given line only while
        // surfaces or blocks still hold it.
        constexpr const char* LINE_SPLIT_WARNING =
            "[BRepGeometricModifier::split_edge] Invalid split edge on brep non "
            "manifold line edge. Operation will probably remove mesh conformity.";
        // Logged by both swap_edge overloads when two or more surfaces and at least one block hold
        // the edge.
        constexpr const char* SWAP_WARNING =
            "[BRepGeometricModifier::swap_edge] Invalid swap edge on brep non "
            "manifold surface edge with meshed Blocks. Operation probably will "
            "remove mesh conformity.";

        /// Every block mesh must be a tetrahedral solid: the block modifiers
        /// work on nothing else.
        void check_tetrahedral_block_meshes( const BRep& model )
        {
            for( const auto& block : model.blocks() )
            {
                // The pointer form of dynamic_cast yields nullptr for any other mesh type instead
                // of throwing, so the loop can name the offending block.
                if( dynamic_cast< const TetrahedralSolid< 3 >* >( &block.mesh() )
                    == nullptr )
                {
                    throw OpenOrvaneException{ "[BRepGeometricModifier] Block ",
                        block.id().string(), " mesh is not a TetrahedralSolid" };
                }
            }
        }

        // The reference cast throws std::bad_cast for a mesh that is not a TetrahedralSolid; the
        // constructor's check rules this out for the blocks the model held then.
        const TetrahedralSolid< 3 >& block_solid( const Block< 3 >& block )
        {
            return dynamic_cast< const TetrahedralSolid< 3 >& >( block.mesh() );
        }

        /// The vertices of the apex unique vertex in the block's mesh, in the
        /// unique-vertex table's order; empty for an apex without unique
        /// vertex.
        std::vector< index_t > apex_candidates(
            const BRep& model, index_t apex_unique_vertex, const uuid& block )
        {
            // With no apex unique vertex there are no candidates, so check_apex_in_blocks refuses
            // the swap for any block holding an active entry.
            if( apex_unique_vertex == NO_ID )
            {
                return {};
            }
            return model.mesh_component_vertices( apex_unique_vertex, block );
        }
    } // namespace

    BRepGeometricModifier::Impl::Impl( BRep& model, BRepBuilder& builder )
        : internal::ModelGeometricModifier< BRep >( model, builder )
    {
        // Each block gets at most one builder and one modifier, so one slot per block is enough.
        block_builders_.reserve( model_.nb_blocks() );
        block_modifiers_.reserve( model_.nb_blocks() );
        // Throws from the constructor, so a model with a non-tetrahedral block mesh never gets a
        // modifier.
        check_tetrahedral_block_meshes( model_ );
    }

    BRepGeometricModifier::Impl::~Impl()
    {
        // Same order as forget_block_modifiers: the modifiers go before the builders they refer
        // to.
        block_modifiers_.clear();
        block_builders_.clear();
    }

    // Returns the cached modifier of the block, else makes one, reusing the block's builder when
    // it already exists and creating that builder first when it does not.
    TetrahedralSolidModifier& BRepGeometricModifier::Impl::block_modifier(
        const Block< 3 >& block )
    {
        const auto& id = block.id();
        if( const auto found = block_modifiers_.find( id );
            found != block_modifiers_.end() )
        {
            return *found->second;
        }
        if( !block_builders_.contains( id ) )
        {
            // The mesh is reached through the model builder to get a modifiable reference; the
            // cast relies on the constructor's tetrahedral check.
            auto& mesh = dynamic_cast< TetrahedralSolid< 3 >& >(
                builder_.modifiable_block( id ).get_modifiable_mesh() );
            block_builders_.emplace( id, TetrahedralSolidBuilder< 3 >::create( mesh ) );
        }
        // The modifier reads the block's const mesh and edits it through the cached builder of the
        // same block.
        auto modifier = MeshModifierFactory::create< TetrahedralSolidModifier >(
            block.mesh(), *block_builders_.at( id ) );
        // The map holds unique_ptrs, so the returned reference stays valid when later insertions
        // rehash the map.
        return *block_modifiers_.emplace( id, std::move( modifier ) ).first->second;
    }

    void BRepGeometricModifier::Impl::forget_block_modifiers()
    {
        // Modifiers first: they hold references to their builders.
        block_modifiers_.clear();
        block_builders_.clear();
    }

    const Point< 3 >& BRepGeometricModifier::Impl::component_vertex_point(
        const ComponentMeshVertex& component_vertex )
    {
        // Block vertices are read from the block mesh here; every other component type is left to
        // the base class.
        if( component_vertex.component_id.type() == Block< 3 >::component_type_static() )
        {
            return model_.block( component_vertex.component_id.id() )
                .mesh()
                .point( component_vertex.vertex );
        }
        return ModelGeometricModifier< BRep >::component_vertex_point( component_vertex );
    }

    void BRepGeometricModifier::Impl::move_component_vertex(
        const ComponentMeshVertex& component_vertex, const Point< 3 >& point )
    {
        if( component_vertex.component_id.type() == Block< 3 >::component_type_static() )
        {
            // The move goes through the cached block modifier, so it uses the same builder as the
            // other block edits.
            block_modifier( model_.block( component_vertex.component_id.id() ) )
                .move_vertex( component_vertex.vertex, point );
            return;
        }
        ModelGeometricModifier< BRep >::move_component_vertex( component_vertex, point );
    }

    namespace
    {
        using Impl = BRepGeometricModifier::Impl;

        /// Leaves in the uuid-keyed map only the entry of the component, if
        /// it has one.
        template < typename Map >
        void keep_only_component( Map& map, const uuid& id )
        {
            // Extracting the node before clearing keeps the entry itself; for example {A, B} with
            // id B leaves {B}, and an id not in the map leaves it empty.
            auto own = map.extract( id );
            map.clear();
            if( !own.empty() )
            {
                map.insert( std::move( own ) );
            }
        }

        /// Splits the model edge in every listed component: lines, then
        /// surfaces, then blocks, each entry only while its element is
        /// active.
        BRepSplitEdgeInfo split_model_edge(
            Impl& impl, const BRepComponentMeshEdges& edges, const Point< 3 >& point )
        {
            // The unique vertex is made before any split, so lines, surfaces and blocks all tie
            // their new vertices to it.
            auto& model = impl.model();
            auto& builder = impl.builder();
            BRepSplitEdgeInfo result;
            // Created first, so that a split that edits nothing still
            // reports (and leaves for clean-up) one unique vertex.
            result.new_unique_vertex = builder.create_unique_vertex();
            // Lines and surfaces are split by the inherited helpers, each filling its own part of
            // the result.
            impl.split_line_edges( edges.lines, point, result.new_unique_vertex, result.lines );
            impl.split_surface_edges(
                edges.surfaces, point, result.new_unique_vertex, result.surfaces );
            // Blocks are visited in the order components_in_model_order gives, not in the hash
            // map's own order.
            for( const auto& id : detail::components_in_model_order( model, edges.blocks ) )
            {
                const auto& block = model.block( id );
                auto& modifier = impl.block_modifier( block );
                for( const auto& edge : edges.blocks.at( id ) )
                {
                    // An entry whose polyhedron an earlier edit made inactive is not split again.
                    if( !modifier.is_polyhedron_active( edge.polyhedron_facet.polyhedron_id ) )
                    {
                        continue;
                    }
                    auto info = modifier.split_edge( edge, point );
                    // Each new block vertex joins the same unique vertex as the line and surface
                    // splits.
                    builder.set_unique_vertex(
                        { block.component_id(), info.new_vertex }, result.new_unique_vertex );
                    result.blocks[id].push_back( std::move( info ) );
                }
            }
            return result;
        }

        /// Throws, before anything is edited, when a block holding an active
        /// element of the edge has no vertex of the apex: the swap could not
        /// be repeated there and the model would lose its conformity.
        void check_apex_in_blocks( Impl& impl,
            const absl::flat_hash_map< uuid, BlockFacetEdges >& blocks,
            index_t apex_unique_vertex )
        {
            const auto& model = impl.model();
            for( const auto& id : detail::components_in_model_order( model, blocks ) )
            {
                const auto& block = model.block( id );
                auto& modifier = impl.block_modifier( block );
                bool has_active_entry{ false };
                for( const auto& edge : blocks.at( id ) )
                {
                    // The flag ends true as soon as one entry of the block is on an active
                    // polyhedron; a block with only inactive entries is never checked against the
                    // apex.
                    has_active_entry = has_active_entry
                                       || modifier.is_polyhedron_active(
                                           edge.polyhedron_facet.polyhedron_id );
                }
                // For example, a block holding an active entry of the edge but having no vertex of
                // the apex throws, leaving every component unedited.
                if( has_active_entry
                    && apex_candidates( model, apex_unique_vertex, id ).empty() )
                {
                    throw OpenOrvaneException{ "[BRepGeometricModifier::swap_edge] "
                                               "The apex is not a vertex of Block ",
                        id.string(), " which holds the edge: swap refused" };
                }
            }
        }

        /// Swaps the edge in every block from a vertex of the apex: for each
        /// active entry, the first polyhedron around the edge (in turning
        /// order) holding a candidate gives the apex vertex.
        void swap_in_blocks( Impl& impl,
            const absl::flat_hash_map< uuid, BlockFacetEdges >& blocks,
            index_t apex_unique_vertex,
            BRepSwapEdgeInfo& result )
        {
            const auto& model = impl.model();
            for( const auto& id : detail::components_in_model_order( model, blocks ) )
            {
                const auto& block = model.block( id );
                const auto& solid = block_solid( block );
                // The candidates are the same for every entry of one block, so they are fetched
                // once per block.
                const auto candidates = apex_candidates( model, apex_unique_vertex, id );
                auto& modifier = impl.block_modifier( block );
                for( const auto& edge : blocks.at( id ) )
                {
                    if( !modifier.is_polyhedron_active( edge.polyhedron_facet.polyhedron_id ) )
                    {
                        continue;
                    }
                    index_t apex{ NO_ID };
                    // Polyhedra are tried in turning order around the edge and, within each,
                    // candidates in table order; the first match ends both loops.
                    for( const auto polyhedron : solid.polyhedra_around_edge( edge ) )
                    {
                        for( const auto candidate : candidates )
                        {
                            if( solid.vertex_in_polyhedron( polyhedron, candidate ) )
                            {
                                apex = candidate;
                                break;
                            }
                        }
                        if( apex != NO_ID )
                        {
                            break;
                        }
                    }
                    // The check only ensures the block has some apex vertex, not one next to this
                    // edge; an entry whose neighbourhood holds none is left unswapped.
                    if( apex == NO_ID )
                    {
                        continue;
                    }
                    result.blocks[id].push_back( modifier.swap_edge( edge, apex ) );
                }
            }
        }
    } // namespace

    BRepGeometricModifier::BRepGeometricModifier( BRep& model, BRepBuilder& builder )
        : impl_( std::make_unique< Impl >( model, builder ) )
    {
    }

    BRepGeometricModifier::~BRepGeometricModifier() = default;

    BRepSplitEdgeInfo BRepGeometricModifier::split_edge(
        const Surface< 3 >& surface, const PolygonEdge& edge, Point< 3 > point )
    {
        auto edges = component_mesh_edges( impl_->model(), surface, edge );
        // The restriction applies only to an edge inside this surface that two or more surfaces
        // share; a border edge is split in every listed surface.
        if( edges.surfaces.size() >= 2 && !surface.mesh().is_edge_on_border( edge ) )
        {
            // An inner edge of this surface that other surfaces also hold:
            // only this surface is split among them.
            keep_only_component( edges.surfaces, surface.id() );
            // Blocks stay in the list and are still split, which can break conformity with the
            // surfaces dropped just above.
            if( !edges.blocks.empty() )
            {
                Logger::log_warn( SURFACE_SPLIT_WARNING );
            }
        }
        return split_model_edge( *impl_, edges, point );
    }

    BRepSplitEdgeInfo BRepGeometricModifier::split_edge(
        const Line< 3 >& line, index_t edge, Point< 3 > point )
    {
        auto edges = component_mesh_edges( impl_->model(), line, edge );
        // Only the lines are cut down to this one; surfaces and blocks in the list are still
        // split.
        if( edges.lines.size() >= 2 )
        {
            keep_only_component( edges.lines, line.id() );
            if( !edges.surfaces.empty() || !edges.blocks.empty() )
            {
                Logger::log_warn( LINE_SPLIT_WARNING );
            }
        }
        return split_model_edge( *impl_, edges, point );
    }

    BRepSplitTriangleInfo BRepGeometricModifier::split_triangle(
        const BRepComponentMeshPolygons& polygons, Point< 3 > point )
    {
        auto& model = impl_->model();
        auto& builder = impl_->builder();
        BRepSplitTriangleInfo result;
        // The unique vertex is created before the splits, even when every block entry turns out
        // inactive and nothing is split there.
        result.new_unique_vertex = builder.create_unique_vertex();
        impl_->split_surface_triangles(
            polygons.surfaces, point, result.new_unique_vertex, result.surfaces );
        for( const auto& id : detail::components_in_model_order( model, polygons.blocks ) )
        {
            const auto& block = model.block( id );
            auto& modifier = impl_->block_modifier( block );
            for( const auto& facet : polygons.blocks.at( id ) )
            {
                if( !modifier.is_polyhedron_active( facet.polyhedron_id ) )
                {
                    continue;
                }
                auto info = modifier.split_facet( facet, point );
                builder.set_unique_vertex(
                    { block.component_id(), info.new_vertex }, result.new_unique_vertex );
                result.blocks[id].push_back( std::move( info ) );
            }
        }
        return result;
    }

    BRepSplitTetrahedronInfo BRepGeometricModifier::split_tetrahedron(
        const Block< 3 >& block, index_t tetrahedron, Point< 3 > point )
    {
        BRepSplitTetrahedronInfo result;
        auto& modifier = impl_->block_modifier( block );
        // An inactive tetrahedron gives a result with no unique vertex created and no block info.
        if( !modifier.is_polyhedron_active( tetrahedron ) )
        {
            return result;
        }
        result.new_unique_vertex = impl_->builder().create_unique_vertex();
        auto info = modifier.split_tetrahedron( tetrahedron, point );
        impl_->builder().set_unique_vertex(
            { block.component_id(), info.new_vertex }, result.new_unique_vertex );
        result.blocks[block.id()].push_back( std::move( info ) );
        return result;
    }

    BRepSwapEdgeInfo BRepGeometricModifier::swap_edge(
        const Surface< 3 >& surface, const PolygonEdge& edge )
    {
        const auto& model = impl_->model();
        const auto& mesh = surface.mesh();
        // The apex starts the polygon edge before the swapped one.
        const auto apex =
            mesh.polygon_vertex( PolygonVertex{ mesh.previous_polygon_edge( edge ) } );
        // The apex is carried to the blocks as a unique vertex, since each block has its own
        // vertex indices for it.
        const auto apex_unique = model.unique_vertex( { surface.component_id(), apex } );
        const auto edges = component_mesh_edges( model, surface, edge );
        if( edges.surfaces.size() >= 2 && !edges.blocks.empty() )
        {
            Logger::log_warn( SWAP_WARNING );
        }
        // The check runs before any swap, so a refusal leaves surfaces and blocks untouched.
        check_apex_in_blocks( *impl_, edges.blocks, apex_unique );
        BRepSwapEdgeInfo result;
        // The surface is swapped first, then the same edge in every block from a vertex of the
        // same apex.
        impl_->swap_surface_edge( surface, edge, result.surfaces );
        swap_in_blocks( *impl_, edges.blocks, apex_unique, result );
        return result;
    }

    BRepSwapEdgeInfo BRepGeometricModifier::swap_edge(
        const Block< 3 >& block, const PolyhedronFacetEdge& edge, index_t apex )
    {
        const auto& model = impl_->model();
        const auto apex_unique = model.unique_vertex( { block.component_id(), apex } );
        const auto edges = component_mesh_edges( model, block, edge );
        if( edges.surfaces.size() >= 2 && !edges.blocks.empty() )
        {
            Logger::log_warn( SWAP_WARNING );
        }
        check_apex_in_blocks( *impl_, edges.blocks, apex_unique );
        BRepSwapEdgeInfo result;
        if( !edges.surfaces.empty() )
        {
            // Only the first surface: a block edge lies on one surface when
            // the model is manifold there.
            const auto id = detail::components_in_model_order( model, edges.surfaces ).front();
            const auto& surface = model.surface( id );
            // Every polygon edge of that surface matching the block edge is swapped.
            for( const auto& polygon_edge : edges.surfaces.at( id ) )
            {
                impl_->swap_surface_edge( surface, polygon_edge, result.surfaces );
            }
        }
        swap_in_blocks( *impl_, edges.blocks, apex_unique, result );
        return result;
    }

    BRepCollapseEdgeInfo BRepGeometricModifier::collapse_edge(
        const BRepComponentMeshEdges& edges,
        const std::array< index_t, 2 >& unique_vertices,
        Point< 3 > point )
    {
        auto& builder = impl_->builder();
        std::vector< std::array< index_t, 2 > > merges;
        // Unique vertices come from the builder here; the merges gathered by the call are passed
        // to update_vertex_map afterwards, one old unique vertex at a time with its replacement.
        auto result = collapse_edge( edges, unique_vertices, point,
            [&builder] { return builder.create_unique_vertex(); }, merges );
        for( const auto& [merged, new_unique] : merges )
        {
            update_vertex_map( new_unique, { merged } );
        }
        return result;
    }

    BRepCollapseEdgeInfo BRepGeometricModifier::collapse_edge(
        const BRepComponentMeshEdges& edges,
        const std::array< index_t, 2 >& unique_vertices,
        const Point< 3 >& point,
        absl::FunctionRef< index_t() > take_unique_vertex,
        std::vector< std::array< index_t, 2 > >& merges )
    {
        auto& model = impl_->model();
        auto& builder = impl_->builder();
        BRepCollapseEdgeInfo result;
        // A collapse onto a corner keeps the corner's unique vertex and
        // position: the vertices of the other end join it there.
        const auto kept_corner = detail::collapse_kept_corner( model, unique_vertices, point );
        // Without a kept corner, the given point is the target and a fresh unique vertex is taken
        // from the callback.
        const auto target = kept_corner ? kept_corner->position : point;
        result.new_unique_vertex = kept_corner ? unique_vertices[kept_corner->end]
                                               : take_unique_vertex();
        const auto new_unique = result.new_unique_vertex;
        // Old component vertices are recorded before any edit, since the collapses below change
        // which component vertices each unique vertex has.
        for( std::size_t i = 0; i < 2; i++ )
        {
            result.old_unique_vertices.push_back( unique_vertices[i] );
            if( unique_vertices[i] != NO_ID )
            {
                result.old_component_vertices[i] =
                    model.component_mesh_vertices( unique_vertices[i] ).to_vector();
            }
        }
        // Lines, surfaces and then blocks are collapsed onto the same target and tied to the same
        // new unique vertex.
        impl_->collapse_line_edges( edges.lines, target, new_unique, result.lines );
        impl_->collapse_surface_edges( edges.surfaces, target, new_unique, result.surfaces );
        for( const auto& id : detail::components_in_model_order( model, edges.blocks ) )
        {
            const auto& block = model.block( id );
            auto& modifier = impl_->block_modifier( block );
            for( const auto& edge : edges.blocks.at( id ) )
            {
                if( !modifier.is_polyhedron_active( edge.polyhedron_facet.polyhedron_id ) )
                {
                    continue;
                }
                auto info = modifier.collapse_edge( edge, target );
                // The block's merged vertices are relinked to the new unique vertex, like those of
                // lines and surfaces.
                impl_->relink_collapsed_vertices( block.component_id(), info.new_vertex,
                    info.merged_vertices, new_unique );
                result.blocks[id].push_back( std::move( info ) );
            }
        }
        if( result.lines.empty() && result.surfaces.empty() && result.blocks.empty() )
        {
            // Nothing was collapsed: the two ends stay where and what they
            // are, and only the new (empty) unique vertex remains.
            return result;
        }
        // Only ends that had a unique vertex and did not become the kept one are reported as
        // merged; a corner end is kept, so at most the other end is listed.
        for( const auto old_unique : unique_vertices )
        {
            if( old_unique != NO_ID && old_unique != new_unique )
            {
                merges.push_back( { old_unique, new_unique } );
            }
        }
        // Component vertices that held no collapsed element (a corner, or a
        // line or surface that only touches an end) follow the collapse.
        for( const auto old_unique : unique_vertices )
        {
            if( old_unique == NO_ID || old_unique == new_unique )
            {
                continue;
            }
            // The vertex list is copied first because set_unique_vertex changes what old_unique
            // holds while the loop runs.
            const auto remaining = model.component_mesh_vertices( old_unique ).to_vector();
            for( const auto& component_vertex : remaining )
            {
                builder.set_unique_vertex( component_vertex, new_unique );
            }
        }
        // Moving the unique vertex last puts every component vertex tied to it, collapsed or
        // relinked, on the target.
        impl_->move_unique_vertex( new_unique, target );
        return result;
    }

    void BRepGeometricModifier::move_unique_vertex(
        index_t unique_vertex, Point< 3 > point )
    {
        impl_->move_unique_vertex( unique_vertex, point );
    }

    // These accessors hand out the same cached modifiers that the edits above use.
    EdgedCurveModifier< 3 >& BRepGeometricModifier::line_modifier( const Line< 3 >& line )
    {
        return impl_->line_modifier( line );
    }

    TriangulatedSurfaceModifier< 3 >& BRepGeometricModifier::surface_modifier(
        const Surface< 3 >& surface )
    {
        return impl_->surface_modifier( surface );
    }

    TetrahedralSolidModifier& BRepGeometricModifier::block_modifier(
        const Block< 3 >& block )
    {
        return impl_->block_modifier( block );
    }

    void BRepGeometricModifier::forget_block_modifiers()
    {
        // After this call the next block_modifier call makes a new builder and modifier for the
        // block.
        impl_->forget_block_modifiers();
    }
} // namespace orvane
